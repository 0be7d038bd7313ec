// Whole lines: a comment longer than a fixed buffer must never leave its tail to be read as a
// setting, by the server or by the check a model is made with.
#include "option_lines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char* kKeyCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_:";

}  // namespace

OptionLineReader::OptionLineReader(FILE* in) : file(in) {}

OptionLineReader::~OptionLineReader() { std::free(buffer); }

bool OptionLineReader::next() {
    errno = 0;
    ssize_t length = getline(&buffer, &room, file);
    if (length < 0) {
        if (ferror(file)) error = errno != 0 ? errno : EIO;
        return false;
    }
    ++count;
    line.assign(buffer, static_cast<size_t>(length));
    ended = !line.empty() && line.back() == '\n';
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

const char* OptionLineReader::failure() const { return error != 0 ? std::strerror(error) : nullptr; }

std::string optionSettingText(const std::string& line) { return line.substr(0, line.find('#')); }

bool splitOptionSetting(const std::string& text, std::string* key, std::string* value) {
    size_t keyEnd = text.find_first_not_of(kKeyCharacters);
    if (keyEnd == 0 || keyEnd == std::string::npos) return false;
    size_t at = text.find_first_not_of(" \t", keyEnd);
    if (at == std::string::npos || text[at] != '=') return false;
    at = text.find_first_not_of(" \t", text.find_first_not_of('=', at));
    if (at == std::string::npos) return false;
    size_t end = text.find_first_of("\r\n", at);
    if (end == at) return false;
    *key = text.substr(0, keyEnd);
    *value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return true;
}
