// Option store: settings by name, filled from option lines or by direct writes;
// asking for a missing option ends the process.
#pragma once

#include <map>
#include <string>

#include "crf_util.h"
#include "text_file_processing.h"

class COpt : public CTextFileProcessing, public CUtil {
public:
    std::map<std::string, std::string> opt;
    std::map<std::string, std::string> def_sp;
    std::map<std::string, bool> def_bool;
    std::map<std::string, int> def_int;
    std::map<std::string, double> def_dbl;
    std::map<std::string, float> def_float;

    void string_processing(char* line, int flag) override;
    std::string get_sp(const std::string& key);
    double get_dbl(const std::string& key);
};
