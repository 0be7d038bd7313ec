#include "epdman.h"

#include <cstdlib>
#include <cstring>

#include "stageopt.h"

EpdMan* createEpdMan(void* unused, int flags) {
    EpdMan* man = static_cast<EpdMan*>(std::calloc(1, sizeof(EpdMan)));
    if (man == nullptr) return nullptr;
    man->instanceCount = 1;
    man->winner = -1;
    man->instances = static_cast<EPD**>(std::calloc(man->instanceCount, sizeof(EPD*)));
    if (man->instances == nullptr) {
        closeEpdMan(man);
        return nullptr;
    }
    for (uint32_t i = 0; i < man->instanceCount; ++i) {
        man->instances[i] = createEPD(unused, flags);
        if (man->instances[i] == nullptr) {
            closeEpdMan(man);
            return nullptr;
        }
    }
    man->validator = createSV(flags);
    if (man->validator == nullptr) {
        closeEpdMan(man);
        return nullptr;
    }
    return man;
}

void closeEpdMan(EpdMan* man) {
    if (man == nullptr) return;
    if (man->instances != nullptr)
        for (uint32_t i = 0; i < man->instanceCount; ++i) closeEPD(man->instances[i]);
    std::free(man->instances);
    closeFileOption(&man->inputDump);
    closeFileOption(&man->outputDump);
    freeSV(man->validator);
    std::free(man->validator);
    std::free(man);
}

int resetEpdMan(EpdMan* man) {
    man->timeOut = 0;
    man->winner = -1;
    man->lastResult = 0;
    int result = 0;
    for (uint32_t i = 0; i < man->instanceCount; ++i) result |= resetEPD(man->instances[i]);
    reopenFileOption(man->inputDumpPath, &man->inputDump, "wb");
    reopenFileOption(man->outputDumpPath, &man->outputDump, "wb");
    return result;
}

// The result of instance i as it counts for the manager, updating the winner.
static int arbitrate(EpdMan* man, int i, int result, int previous) {
    if (result < 0 || result > EPD_RESTART) return previous;
    if (result <= EPD_ONSET_GAP) return result;
    bool winnerAbove = man->winner >= 0 && i < man->winner;
    if (result == EPD_ONSET && winnerAbove) {
        if (compConfidenceEPD(man->instances[man->winner])) {
            resetEPD(man->instances[i]);
            man->instances[i]->enabled = 0;
            return EPD_SILENCE;
        }
        man->winner = i;
        return EPD_RESTART;
    }
    if (result == EPD_RESET)
        for (int j = 0; j < i; ++j) man->instances[j]->enabled = 1;
    man->winner = i;
    return result;
}

int doEpdMan(EpdMan* man, int n, const int16_t* samples, int* nOut, int16_t* out, const int16_t* kept) {
    *nOut = 0;
    man->timeOut = 0;
    if (n != 0 && n != 80 && n != 160) return -1;
    if (samples != nullptr) dumpSamples(man->inputDump, samples, n);

    int result = 0;
    for (int i = 0; i < static_cast<int>(man->instanceCount); ++i) {
        EPD* epd = man->instances[i];
        int previous = result;
        result = EPD_SILENCE;
        if (epd->enabled) result = arbitrate(man, i, doEPD(epd, n, samples, nOut, out, kept), previous);
        man->timeOut |= epd->timeOut;
        if (i == man->winner) break;
    }

    if (result == EPD_END && (man->options & EPDMAN_OPTION_DOSV) && man->winner >= 0) {
        EPD* winner = man->instances[man->winner];
        if (doSV(man->validator, static_cast<int>(winner->released.count), winner->released.samples) == SV_REJECT) {
            winner->released.count = 0;
            *nOut = 0;
            result = EPD_RESET;
        }
    }
    if (man->outputDump != nullptr) {
        if (result == EPD_RESET || result == EPD_RESTART) reopenFileOption(man->outputDumpPath, &man->outputDump, "wb");
        dumpSamples(man->outputDump, out, *nOut);
    }
    man->lastResult = result;
    return result;
}

// Splits an instance suffix ":" digit off key into name; -1 when the suffix is no digit.
static int splitInstanceKey(const char* key, char* name, size_t capacity, int* index) {
    size_t length = std::strlen(key);
    if (length >= capacity) return -1;
    std::strcpy(name, key);
    if (length >= 2 && name[length - 2] == ':') {
        char digit = name[length - 1];
        if (digit < '0' || digit > '9') return -1;
        *index = digit - '0';
        name[length - 2] = '\0';
    }
    return 0;
}

static int setManagerDump(EpdMan* man, const char* key, const char* value, char* path, size_t capacity, FILE** file) {
    for (uint32_t i = 0; i < man->instanceCount; ++i) setOptionEPD(man->instances[i], key, "NULL");
    return setFileOption(path, capacity, file, value, "wb");
}

int setOptionEpdMan(EpdMan* man, const char* key, const char* value, int index) {
    if (man == nullptr || key == nullptr || value == nullptr) return -1;
    char name[256];
    if (splitInstanceKey(key, name, sizeof name, &index) != 0) return -1;
    if (std::strcmp(name, "EPD_SAVEINPUTPCM") == 0)
        return setManagerDump(man, name, value, man->inputDumpPath, sizeof man->inputDumpPath, &man->inputDump);
    if (std::strcmp(name, "EPD_SAVEOUTPUTPCM") == 0)
        return setManagerDump(man, name, value, man->outputDumpPath, sizeof man->outputDumpPath, &man->outputDump);
    if (std::strcmp(name, "EPD_OPTION_DOSV") == 0) {
        if (readFlagOption(value))
            man->options |= EPDMAN_OPTION_DOSV;
        else
            man->options &= ~EPDMAN_OPTION_DOSV;
        return 0;
    }
    if (std::strncmp(name, "SV_", 3) == 0) return setOptionSV(man->validator, name, value);
    if (index >= 0) {
        if (index >= static_cast<int>(man->instanceCount)) return -1;
        return setOptionEPD(man->instances[index], name, value);
    }
    int result = 0;
    for (uint32_t i = 0; i < man->instanceCount; ++i) result |= setOptionEPD(man->instances[i], name, value);
    return result;
}

int getOptionEpdMan(EpdMan* man, const char* key, char* text, int index) {
    if (man == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "EPD_SAVEINPUTPCM") == 0) {
        writePathOption(text, man->inputDumpPath);
        return 0;
    }
    if (std::strcmp(key, "EPD_SAVEOUTPUTPCM") == 0) {
        writePathOption(text, man->outputDumpPath);
        return 0;
    }
    if (std::strcmp(key, "EPD_OPTION_DOSV") == 0) {
        std::strcpy(text, (man->options & EPDMAN_OPTION_DOSV) ? "1" : "0");
        return 0;
    }
    if (std::strncmp(key, "SV_", 3) == 0) return getOptionSV(man->validator, key, text);
    if (index < 0 || index >= static_cast<int>(man->instanceCount)) return -1;
    return getOptionEPD(man->instances[index], key, text);
}

static EPD* firstEnabled(EpdMan* man) {
    for (uint32_t i = 0; i < man->instanceCount; ++i)
        if (man->instances[i]->enabled) return man->instances[i];
    return nullptr;
}

// The input store of the first enabled instance; the released store of the winner.
static SampleStore* inputStore(EpdMan* man) {
    EPD* epd = firstEnabled(man);
    return epd != nullptr ? &epd->input : nullptr;
}

static SampleStore* detectedStore(EpdMan* man) {
    return man->winner >= 0 ? &man->instances[man->winner]->released : nullptr;
}

int getEpdManInputSignalLength(EpdMan* man) { return sampleStoreLength(inputStore(man)); }
int getEpdManInputSignal(EpdMan* man, int16_t* dst, int max) { return copySampleStore(inputStore(man), dst, max); }
int16_t* getEpdManInputSignalBuffer(EpdMan* man, int* n) { return sampleStoreBuffer(inputStore(man), n); }
int getEpdManDetectedSignalLength(EpdMan* man) { return sampleStoreLength(detectedStore(man)); }
int getEpdManDetectedSignal(EpdMan* man, int16_t* dst, int max) { return copySampleStore(detectedStore(man), dst, max); }
int16_t* getEpdManDetectedSignalBuffer(EpdMan* man, int* n) { return sampleStoreBuffer(detectedStore(man), n); }

int getLastSignalEpdMan(EpdMan* man, int nSamples, int16_t* dst) {
    EPD* epd = firstEnabled(man);
    return epd != nullptr ? getLastSignalEPD(epd, nSamples, dst) : 0;
}
