// The end-point detector's options: its keys by kind (counts, switches, reals, threshold
// tables, files), read from option text and written back as text.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "epd.h"
#include "stageopt.h"

struct EpdCountKey {
    const char* key;
    uint32_t EPD::*field;
    long minimum;
};

static const EpdCountKey kCountKeys[] = {
    {"EPD_LEN_LEADINGSILENCE", &EPD::leadingSilence, 1},   {"EPD_LEN_TRAILINGSILENCE", &EPD::trailingSilence, 0},
    {"EPD_LEN_FRONTMARGIN", &EPD::frontMargin, 0},         {"EPD_MAXLEN_INPUT", &EPD::longestInput, 0},
    {"EPD_MAXLEN_SPEECH", &EPD::longestSpeech, 0},         {"EPD_LEN_SHORTESTUTTER", &EPD::shortestUtterance, 0},
    {"EPD_MAXLEN_WAITBEG", &EPD::onsetWait, 2},
};

struct EpdSwitchKey {
    const char* key;
    int32_t EPD::*field;
};

static const EpdSwitchKey kSwitchKeys[] = {
    {"EPD_ENABLE", &EPD::enableDefault},
    {"EPD_STOREPCMINMEMORY", &EPD::storeReleased},
    {"EPD_STOREINPUTPCMINMEMORY", &EPD::storeInput},
};

struct EpdRealKey {
    const char* key;
    float EPD::*field;
    bool isFactor;  // an update factor must lie in (0, 1]
};

static const EpdRealKey kRealKeys[] = {
    {"EPD_NOISEENERGYUPDATEFACTOR", &EPD::noiseUpdateFactor, true},
    {"EPD_SPEECHENERGYUPDATEFACTOR", &EPD::speechUpdateFactor, true},
    {"EPD_MIN_SPEECHVAR", &EPD::minSpeechVariance, false},
    {"EPD_MIN_CONFSPEECHVAR", &EPD::minConfidentVariance, false},
};

struct EpdTableKey {
    const char* key;
    EpdPoint* (*points)(EPD*);
    int32_t EPD::*count;
    int capacity;
};

static EpdPoint* onsetPoints(EPD* e) { return e->onsetTable; }
static EpdPoint* offsetPoints(EPD* e) { return e->offsetTable; }
static EpdPoint* trailingPoints(EPD* e) { return e->trailingTable; }

static const EpdTableKey kTableKeys[] = {
    {"EPD_ONSETTHRESHOLD", onsetPoints, &EPD::onsetPointCount, EPD_MAX_ONSET_POINTS},
    {"EPD_OFFSETTHRESHOLD", offsetPoints, &EPD::offsetPointCount, EPD_MAX_ONSET_POINTS},
    {"EPD_VARIABLETS_SPEECHLEN", trailingPoints, &EPD::trailingPointCount, EPD_MAX_TS_POINTS},
};

// Every "{" starts one point "x,y"; -1 for an unreadable point, no point or too many.
static int readPoints(const char* value, EpdPoint* points, int capacity) {
    int count = 0;
    for (const char* p = std::strchr(value, '{'); p != nullptr; p = std::strchr(p + 1, '{')) {
        EpdPoint point;
        if (count == capacity || std::sscanf(p + 1, "%d,%d", &point.x, &point.y) != 2) return -1;
        points[count++] = point;
    }
    return count > 0 ? count : -1;
}

static int setTableOption(EPD* e, const EpdTableKey& table, const char* value) {
    bool trailing = table.points == trailingPoints;
    if (trailing && (std::strcmp(value, "NULL") == 0 || std::strchr(value, '{') == nullptr)) {
        e->trailingPointCount = 0;
        return std::strcmp(value, "NULL") == 0 ? 0 : -1;
    }
    EpdPoint points[EPD_MAX_ONSET_POINTS];
    int count = readPoints(value, points, table.capacity);
    if (count < 0) return -1;
    std::copy(points, points + count, table.points(e));
    e->*table.count = count;
    return 0;
}

// A release (front margin plus the onset frames, or the leading silence of a loud start)
// must fit the one second of output the caller provides.
static bool releaseFits(uint32_t frontMargin, uint32_t onsetWait, uint32_t leadingSilence) {
    return frontMargin + onsetWait <= EPD_MAX_RELEASE_FRAMES && leadingSilence <= EPD_MAX_RELEASE_FRAMES;
}

static int setCountOption(EPD* e, const EpdCountKey& count, const char* value) {
    long v = 0;
    if (readIntOption(value, &v) != 0 || v < count.minimum || v > INT32_MAX) return -1;
    uint32_t previous = e->*count.field;
    e->*count.field = static_cast<uint32_t>(v);
    if (!releaseFits(e->frontMargin, e->onsetWait, e->leadingSilence)) {
        e->*count.field = previous;
        return -1;
    }
    return 0;
}

int setOptionEPD(EPD* e, const char* key, const char* value) {
    if (e == nullptr || key == nullptr || value == nullptr) return -1;
    for (const EpdCountKey& k : kCountKeys)
        if (std::strcmp(key, k.key) == 0) return setCountOption(e, k, value);
    for (const EpdSwitchKey& k : kSwitchKeys) {
        if (std::strcmp(key, k.key) != 0) continue;
        long v = 0;
        if (readIntOption(value, &v) != 0 || v < INT32_MIN || v > INT32_MAX) return -1;
        e->*k.field = static_cast<int32_t>(v);
        return 0;
    }
    for (const EpdRealKey& k : kRealKeys) {
        if (std::strcmp(key, k.key) != 0) continue;
        double v = 0.0;
        if (readRealOption(value, &v) != 0 || (k.isFactor && !(v > 0.0 && v <= 1.0))) return -1;
        e->*k.field = static_cast<float>(v);
        return 0;
    }
    for (const EpdTableKey& k : kTableKeys)
        if (std::strcmp(key, k.key) == 0) return setTableOption(e, k, value);
    if (std::strcmp(key, "EPD_ENABLE_ENVELOPEDETECT") == 0) {
        e->envelopeDetection = readFlagOption(value);
        return 0;
    }
    if (std::strcmp(key, "EPD_OPTION_DODCFILT") == 0) {
        if (readFlagOption(value))
            e->options |= EPD_OPTION_DODCFILT;
        else
            e->options &= ~EPD_OPTION_DODCFILT;
        return 0;
    }
    if (std::strcmp(key, "EPD_LOGFILE") == 0) {
        if (setFileOption(e->logPath, sizeof e->logPath, &e->logFile, value, "wt") != 0) return -1;
        if (e->logFile != nullptr) {
            const char* header[] = {"#EPDLOGFILE time state inE ", "logE noiseE ", "uv ", "meanE meanEsq sigVar ",
                                    "isvoice ", "longPeak shortPeak ", "enable ", "threshold ", "speechE\n"};
            for (const char* columns : header) std::fputs(columns, e->logFile);
        }
        return 0;
    }
    if (std::strcmp(key, "EPD_SAVEINPUTPCM") == 0)
        return setFileOption(e->inputDumpPath, sizeof e->inputDumpPath, &e->inputDump, value, "wb");
    if (std::strcmp(key, "EPD_SAVEOUTPUTPCM") == 0)
        return setFileOption(e->outputDumpPath, sizeof e->outputDumpPath, &e->outputDump, value, "wb");
    return -1;
}

static void writePoints(char* text, const EpdPoint* points, int count) {
    if (count == 0) {
        std::strcpy(text, "NULL");
        return;
    }
    text += std::sprintf(text, "{%d,%d}", points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) text += std::sprintf(text, ",{%d,%d}", points[i].x, points[i].y);
}

int getOptionEPD(EPD* e, const char* key, char* text) {
    if (e == nullptr || key == nullptr || text == nullptr) return -1;
    for (const EpdCountKey& k : kCountKeys) {
        if (std::strcmp(key, k.key) == 0) {
            std::sprintf(text, "%d", static_cast<int>(e->*k.field));
            return 0;
        }
    }
    for (const EpdSwitchKey& k : kSwitchKeys) {
        if (std::strcmp(key, k.key) == 0) {
            std::sprintf(text, "%d", e->*k.field);
            return 0;
        }
    }
    for (const EpdRealKey& k : kRealKeys) {
        if (std::strcmp(key, k.key) == 0) {
            std::sprintf(text, "%f", e->*k.field);
            return 0;
        }
    }
    for (const EpdTableKey& k : kTableKeys) {
        if (std::strcmp(key, k.key) == 0) {
            writePoints(text, k.points(e), e->*k.count);
            return 0;
        }
    }
    if (std::strcmp(key, "EPD_ENABLE_ENVELOPEDETECT") == 0) {
        std::sprintf(text, "%d", static_cast<int>(e->envelopeDetection));
    } else if (std::strcmp(key, "EPD_OPTION_DODCFILT") == 0) {
        std::strcpy(text, (e->options & EPD_OPTION_DODCFILT) ? "1" : "0");
    } else if (std::strcmp(key, "EPD_LOGFILE") == 0) {
        writePathOption(text, e->logPath);
    } else if (std::strcmp(key, "EPD_SAVEINPUTPCM") == 0) {
        writePathOption(text, e->inputDumpPath);
    } else if (std::strcmp(key, "EPD_SAVEOUTPUTPCM") == 0) {
        writePathOption(text, e->outputDumpPath);
    } else {
        return -1;
    }
    return 0;
}
