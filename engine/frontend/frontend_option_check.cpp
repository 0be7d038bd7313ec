// The strict reading of an option file that a model is checked with: every line that is not
// blank or a comment is a KEY = VALUE that the front end takes as it is written, each key once.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "frontend.h"
#include "option_lines.h"

namespace {

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// A byte below the blank other than a tab (a NUL included), or DEL.
bool hasControlCharacter(const std::string& line) {
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
    return false;
}

// The whole text as a finite number.
bool finiteNumber(const std::string& text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*value);
}

// Whether the value the front end holds now for the key is the one written: a flag 0 or 1, a
// number as the key reads it back (to the six decimals values are shown with), a key that
// cannot be read back a finite number; text values (paths) are taken as set.
bool takenAsWritten(FrontEnd* fe, const std::string& key, const std::string& written, std::string* shown) {
    if (isFlagKeyFrontEnd(key.c_str())) return written == "0" || written == "1";
    char text[FE_OPTION_TEXT_MAX];
    double wanted, held;
    if (getOptionFrontEnd(fe, key.c_str(), text, sizeof text) != 0) return finiteNumber(written, &wanted);
    *shown = trimmed(text);
    if (!finiteNumber(*shown, &held)) return true;
    return finiteNumber(written, &wanted) && std::fabs(wanted - held) <= 1e-6 * (1 + std::fabs(held));
}

// Applies the file's settings to fe; false with the first fault, naming its line, in fault.
bool applyStrictly(FrontEnd* fe, FILE* file, char* fault, size_t size) {
    std::map<std::string, int> given;
    bool ok = true;
    OptionLineReader lines(file);
    while (ok && lines.next()) {
        int number = lines.number();
        const std::string& line = lines.text();
        std::string settingText = optionSettingText(line), key, value, shown;
        std::string setting = trimmed(settingText);
        if (!lines.whole() && !trimmed(line).empty())
            std::snprintf(fault, size, "line %d: the file ends inside the line (cut short?)", number);
        else if (hasControlCharacter(line))
            std::snprintf(fault, size, "line %d: a control character", number);
        else if (setting.empty())
            continue;
        else if (!splitOptionSetting(settingText, &key, &value))
            std::snprintf(fault, size, "line %d: \"%s\" is not KEY = VALUE (a key in capitals from the line's start)", number,
                          setting.c_str());
        else if (given.count(key))
            std::snprintf(fault, size, "line %d: %s is given again (first on line %d)", number, key.c_str(),
                          given[key]);
        else if (routeOptionFrontEnd(fe, key.c_str(), value.c_str()) < 0)
            std::snprintf(fault, size, "line %d: %s = %s is refused", number, key.c_str(), trimmed(value).c_str());
        else if (!takenAsWritten(fe, key, trimmed(value), &shown))
            std::snprintf(fault, size, "line %d: %s = %s is read as %s", number, key.c_str(), trimmed(value).c_str(),
                          isFlagKeyFrontEnd(key.c_str()) ? "neither 0 nor 1" : shown.empty() ? "no number"
                                                                                            : shown.c_str());
        else {
            given[key] = number;
            continue;
        }
        ok = false;
    }
    if (ok && lines.failure() != nullptr) {
        std::snprintf(fault, size, "cannot read the file: %s", lines.failure());
        ok = false;
    }
    return ok;
}

// The check of an option file's lines read from file (the file itself, or its text in memory):
// the width of a front end created with flags and set up from them, or -1 with why in fault.
int checkOptionLines(int flags, FILE* file, char* fault, size_t room) {
    FrontEnd* fe = createFrontEnd(flags);
    const char* key = nullptr;
    int value = 0, given = 0, width = -1;
    if (fe == nullptr)
        std::snprintf(fault, room, "the front end cannot be made");
    else if (file == nullptr)
        std::snprintf(fault, room, "cannot be opened");
    else if (applyStrictly(fe, file, fault, room) &&
             (width = static_cast<int>(chainOutputDim(fe, &key, &value, &given))) == 0)
        std::snprintf(fault, room, "%s is %d, but the stage before it gives %d floats a frame", key, value, given);
    closeFrontEnd(fe);
    return width > 0 ? width : -1;
}

// A stream over an option file's text, which reads as the file did: every byte, a NUL too.
FILE* openText(const char* text, int length) {
    return text != nullptr && length >= 0 ? fmemopen(const_cast<char*>(text), static_cast<size_t>(length), "r")
                                          : nullptr;
}

}  // namespace

int checkOptionFileFrontEnd(int flags, const char* path, char* fault, int size) {
    if (fault == nullptr || size < 1) return -1;
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    int width = checkOptionLines(flags, file, fault, static_cast<size_t>(size));
    if (file != nullptr) std::fclose(file);
    return width;
}

int checkOptionTextFrontEnd(int flags, const char* text, int length, char* fault, int size) {
    if (fault == nullptr || size < 1) return -1;
    FILE* file = openText(text, length);
    int width = checkOptionLines(flags, file, fault, static_cast<size_t>(size));
    if (file != nullptr) std::fclose(file);
    return width;
}

int readOptionTextFrontEnd(FrontEnd* fe, const char* text, int length, char* fault, int size) {
    if (fe == nullptr || fault == nullptr || size < 1) return -1;
    FILE* file = openText(text, length);
    if (file == nullptr) {
        std::snprintf(fault, static_cast<size_t>(size), "cannot be opened");
        return -1;
    }
    bool ok = applyStrictly(fe, file, fault, static_cast<size_t>(size));
    std::fclose(file);
    return ok ? 0 : -1;
}
