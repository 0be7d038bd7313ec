#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "option_lines.h"
#include "stageopt.h"

struct FlagKey {
    const char* key;
    uint32_t bit;
};

static const FlagKey kFlagKeys[] = {
    {"FRONTEND_OPTION_DODELTA", FE_DODELTA},
    {"FRONTEND_OPTION_DOLDA", FE_DOLDA},
    {"FRONTEND_OPTION_DOEPD", FE_DOEPD},
    {"FRONTEND_OPTION_DOAGC", FE_DOAGC},
    {"FRONTEND_OPTION_DOWF", FE_DOWF},
    {"FRONTEND_OPTION_DOMFCC", FE_DOMFCC},
    {"FRONTEND_OPTION_DOEPDAFTERWF", FE_DOEPDAFTERWF},
    {"FRONTEND_OPTION_DOCMS", FE_DOCMS},
    {"FRONTEND_OPTION_STOREFEATINMEMORY", FE_STOREFEATINMEMORY},
    {"FRONTEND_OPTION_DODYNFEAT", FE_DODYNFEAT},
    {"FRONTEND_OPTION_SWAPINTRALOGE", FE_SWAPINTRALOGE},
    {"FRONTEND_OPTION_DOAUTOWF", FE_DOAUTOWF},
    {"FRONTEND_OPTION_DOWFFOREPDONLY", FE_DOWFFOREPDONLY},
    {"FRONTEND_OPTION_DOEKF", FE_DOEKF},
};

// The keys that the listing shows, in its order.
static const char* const kListedKeys[] = {
    "AGC_GAIN_PARAM", "AGC_LEN_BLOCK", "AGC_OPTION_DOAGC", "AGC_OPTION_DOTRACE", "CMS_CMSDIM", "CMS_FORGETFACTOR",
    "CMS_LEN_BLOCK", "CMS_OPTION_CMSFILENAME", "CMS_OPTION_INITCMSFOREVERYUTTER", "CMS_OPTION_INITFROMFILE",
    "CMS_OPTION_ONLINEUPDATE", "CMS_OPTION_POLEFILTERING", "CMS_OPTION_USEESTGCMS", "CMS_POLEFILTERING_GAMMA",
    "DYNFEAT_DELTADIM", "DYNFEAT_INPUTDIM", "DYNFEAT_LENDELTA", "DYNFEAT_LENWINDOW", "ENVDET_LEN_NOISEFRAME",
    "ENVDET_NOISEENERGY", "EPD_ENABLE", "EPD_ENABLE_ENVELOPEDETECT", "EPD_LEN_FRONTMARGIN", "EPD_LEN_LEADINGSILENCE",
    "EPD_LEN_SHORTESTUTTER", "EPD_LEN_TRAILINGSILENCE", "EPD_LOGFILE", "EPD_MAXLEN_INPUT", "EPD_MAXLEN_SPEECH",
    "EPD_MAXLEN_WAITBEG", "EPD_MIN_CONFSPEECHVAR", "EPD_MIN_SPEECHVAR", "EPD_NOISEENERGYUPDATEFACTOR",
    "EPD_OFFSETTHRESHOLD", "EPD_ONSETTHRESHOLD", "EPD_OPTION_DODCFILT", "EPD_OPTION_DOSV", "EPD_SAVEINPUTPCM",
    "EPD_SAVEOUTPUTPCM", "EPD_SPEECHENERGYUPDATEFACTOR", "EPD_STOREINPUTPCMINMEMORY", "EPD_STOREPCMINMEMORY",
    "EPD_VARIABLETS_SPEECHLEN", "FRONTEND_LEN_INITFRAMESTOIGNORE", "FRONTEND_OPTION_DOAGC", "FRONTEND_OPTION_DOCMS",
    "FRONTEND_OPTION_DODELTA", "FRONTEND_OPTION_DODYNFEAT", "FRONTEND_OPTION_DOEPD", "FRONTEND_OPTION_DOEPDAFTERWF",
    "FRONTEND_OPTION_DOLDA", "FRONTEND_OPTION_DOMFCC", "FRONTEND_OPTION_DOWF", "FRONTEND_OPTION_DOWFFOREPDONLY",
    "FRONTEND_OPTION_STOREFEATINMEMORY", "FRONTEND_SAVEINPUTPCM", "LDA_INPUTDIM", "LDA_LEN_FRAMESTACK",
    "LDA_OPTION_DOTRANSFORM", "LDA_TRANSFORM_FILE", "MFCC_ADDNOISESCALE", "MFCC_OPTION_DODCFILT",
    "MFCC_OPTION_SKIPLEADINGZEROFRAMES", "MFCC_OPTION_STOREMFCCINMEMORY", "MFCC_OPTION_USEINTRALOGE",
    "MFCC_ZEROFRAMEPOLICY", "MFCC_SAVEINPUTPCM", "SV_INPUTFILENAME", "SV_LEN_FRAME", "SV_LEN_FRAMESHIFT",
    "SV_VOICINGRATIO_THRESHOLD", "SV_VOICING_THRESHOLD", "WF_SAVEINPUTPCM", "WF_SAVEOUTPUTPCM",
};

bool isFlagKeyFrontEnd(const char* key) {
    for (const FlagKey& flag : kFlagKeys)
        if (std::strcmp(key, flag.key) == 0) return true;
    return false;
}

static bool hasPrefix(const char* key, const char* prefix) {
    return std::strncmp(key, prefix, std::strlen(prefix)) == 0;
}

static EnvDet* probeOf(FrontEnd* fe) {
    if (fe->envDet == nullptr) fe->envDet = createEnvDet(static_cast<int>(fe->options & FE_8KHZ));
    return fe->envDet;
}

// The dump path is kept even when the file cannot be created, so that the next reset
// tries again.
static int setInputDump(FrontEnd* fe, const char* value) {
    closeFileOption(&fe->inputDump);
    if (std::strcmp(value, "NULL") == 0) {
        fe->inputDumpPath[0] = '\0';
        return 0;
    }
    if (std::strlen(value) > 255) return -1;
    std::strcpy(fe->inputDumpPath, value);
    return reopenFileOption(fe->inputDumpPath, &fe->inputDump, "wb");
}

static int setOwnOption(FrontEnd* fe, const char* key, const char* value) {
    for (const FlagKey& flag : kFlagKeys) {
        if (std::strcmp(key, flag.key) != 0) continue;
        if (readFlagOption(value))
            fe->options |= flag.bit;
        else
            fe->options &= ~flag.bit;
        if (flag.bit == FE_DOEKF) return setOptionMFCC(fe->mfcc, "MFCC_OPTION_DOEKF", value);
        return 0;
    }
    if (std::strcmp(key, "FRONTEND_LEN_INITFRAMESTOIGNORE") == 0) {
        long frames = 0;
        if (readIntOption(value, &frames) != 0 || frames < 0 || frames > UINT32_MAX) return -1;
        fe->framesToIgnore = static_cast<uint32_t>(frames);
        return 0;
    }
    if (std::strcmp(key, "FRONTEND_SAVEINPUTPCM") == 0) return setInputDump(fe, value);
    return -1;
}

int routeOptionFrontEnd(FrontEnd* fe, const char* key, const char* value) {
    if (hasPrefix(key, "CMS_")) return setOptionCMS(fe->cms, key, value);
    if (hasPrefix(key, "EPD_") || hasPrefix(key, "SV_")) return setOptionEpdMan(fe->epdMan, key, value, -1);
    if (hasPrefix(key, "MFCC_")) return setOptionMFCC(fe->mfcc, key, value);
    if (hasPrefix(key, "LDA_")) return setOptionLDA(fe->lda, key, value);
    if (hasPrefix(key, "AGC_")) return setOptionAGC(fe->agc, key, value);
    if (hasPrefix(key, "WF_")) return setOptionWF(fe->wf, key, value);
    if (hasPrefix(key, "DYNFEAT_")) return setOptionDF(fe->dynFeat, key, value);
    if (hasPrefix(key, "DELTA_")) return setOptionDelta(fe->delta, key, value);
    if (hasPrefix(key, "ENVDET_")) return setOptionEnvDet(probeOf(fe), key, value);
    return setOwnOption(fe, key, value);
}

int setOptionFrontEnd(FrontEnd* fe, const char* key, const char* value) {
    if (fe == nullptr || key == nullptr || value == nullptr) return -1;
    int result = routeOptionFrontEnd(fe, key, value);
    if (result < 0) {
        std::fprintf(stderr, "Wrong options for frontend(%s, %s)\n", key, value);
        return -1;
    }
    return result;
}

static int getOwnOption(FrontEnd* fe, const char* key, char* text) {
    for (const FlagKey& flag : kFlagKeys) {
        if (std::strcmp(key, flag.key) != 0 || flag.bit == FE_DOAUTOWF) continue;
        std::strcpy(text, (fe->options & flag.bit) ? "1" : "0");
        return 0;
    }
    if (std::strcmp(key, "FRONTEND_LEN_INITFRAMESTOIGNORE") == 0) {
        std::sprintf(text, "%u", fe->framesToIgnore);
        return 0;
    }
    if (std::strcmp(key, "FRONTEND_SAVEINPUTPCM") == 0) {
        writePathOption(text, fe->inputDumpPath);
        return 0;
    }
    return -1;
}

static int routeGetOption(FrontEnd* fe, const char* key, char* text) {
    if (getOwnOption(fe, key, text) == 0) return 0;
    if (hasPrefix(key, "WF_")) return getOptionWF(fe->wf, key, text);
    if (hasPrefix(key, "EPD_") || hasPrefix(key, "SV_")) return getOptionEpdMan(fe->epdMan, key, text, 0);
    if (hasPrefix(key, "MFCC_")) return getOptionMFCC(fe->mfcc, key, text);
    if (hasPrefix(key, "AGC_")) return getOptionAGC(fe->agc, key, text);
    if (hasPrefix(key, "CMS_")) return getOptionCMS(fe->cms, key, text);
    if (hasPrefix(key, "LDA_")) return getOptionLDA(fe->lda, key, text);
    if (hasPrefix(key, "DYNFEAT_")) return getOptionDF(fe->dynFeat, key, text);
    if (hasPrefix(key, "DELTA_")) return getOptionDelta(fe->delta, key, text);
    if (hasPrefix(key, "ENVDET_")) return getOptionEnvDet(probeOf(fe), key, text);
    return -1;
}

int getOptionFrontEnd(FrontEnd* fe, const char* key, char* text, int size) {
    if (fe == nullptr || key == nullptr || text == nullptr || size < 1) return -1;
    char value[FE_OPTION_TEXT_MAX] = "";
    if (routeGetOption(fe, key, value) != 0) return -1;
    size_t length = std::strlen(value);
    if (length >= static_cast<size_t>(size)) {
        text[0] = '\0';
        return -1;
    }
    std::memcpy(text, value, length + 1);
    return 0;
}

// Every "KEY = value" line goes to the setter in file order; a file that cannot be read to its
// end (a folder) fails, as a refused line does.
int readOptionFrontEnd(FrontEnd* fe, const char* path) {
    if (fe == nullptr || path == nullptr) return -1;
    FILE* f = std::fopen(path, "rt");
    if (f == nullptr) return -1;
    int result = 0;
    OptionLineReader lines(f);
    std::string key, value;
    while (lines.next())
        if (splitOptionSetting(optionSettingText(lines.text()), &key, &value) &&
            setOptionFrontEnd(fe, key.c_str(), value.c_str()) < 0)
            result = -1;
    if (lines.failure() != nullptr) result = -1;
    std::fclose(f);
    return result;
}

void showOptionsFrontEnd(FrontEnd* fe, FILE* out) {
    FrontEnd* shown = fe != nullptr ? fe : createFrontEnd(0);
    if (shown == nullptr) {
        std::fprintf(stderr, "ERROR while createLFrontEnd in %s\n", "getAllOptionsLFrontEnd");
        return;
    }
    char value[FE_OPTION_TEXT_MAX];
    for (const char* key : kListedKeys) {
        if (getOptionFrontEnd(shown, key, value, sizeof value) != 0) {
            std::fprintf(stderr, "ERROR while getOptionLFrontEnd: %s\n", key);
            continue;
        }
        std::fprintf(out, "%s = %s\n", key, value[0] != '\0' ? value : "NULL");
    }
    if (shown != fe) closeFrontEnd(shown);
}
