#include "stageopt.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

int readFlagOption(const char* value) {
    return value != nullptr && std::atoi(value) != 0;
}

int readIntOption(const char* value, long* result) {
    if (value == nullptr) return -1;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(value, &end, 10);
    if (end == value || errno == ERANGE) return -1;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return -1;
    *result = v;
    return 0;
}

int readRealOption(const char* value, double* result) {
    if (value == nullptr) return -1;
    char* end = nullptr;
    double v = std::strtod(value, &end);
    if (end == value || !std::isfinite(v)) return -1;
    *result = v;
    return 0;
}

void closeFileOption(FILE** file) {
    if (*file != nullptr) {
        std::fclose(*file);
        *file = nullptr;
    }
}

int setFileOption(char* path, size_t capacity, FILE** file, const char* value, const char* mode) {
    if (value == nullptr) return -1;
    closeFileOption(file);
    if (std::strcmp(value, "NULL") == 0) {
        path[0] = '\0';
        return 0;
    }
    if (std::strlen(value) >= capacity) return -1;
    FILE* f = std::fopen(value, mode);
    if (f == nullptr) return -1;
    std::strcpy(path, value);
    *file = f;
    return 0;
}

int reopenFileOption(const char* path, FILE** file, const char* mode) {
    closeFileOption(file);
    if (path[0] == '\0') return 0;
    *file = std::fopen(path, mode);
    return *file != nullptr ? 0 : -1;
}

void dumpSamples(FILE* file, const int16_t* samples, int n) {
    if (file != nullptr && samples != nullptr && n > 0) std::fwrite(samples, sizeof(int16_t), n, file);
}

void writePathOption(char* text, const char* path) {
    std::strcpy(text, path[0] != '\0' ? path : "NULL");
}

int16_t saturateSample(float x) {
    if (!(x > -32768.0f)) return -32768;
    if (x >= 32767.0f) return 32767;
    return static_cast<int16_t>(x);
}
