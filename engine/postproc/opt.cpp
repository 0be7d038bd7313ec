#include "opt.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

static void exitMissingOption(const std::string& key)
{
    printf("NOT exist option keyword !!! : %s\n", key.c_str());
    fflush(stdout);
    exit(1);
}

void COpt::string_processing(char* line, int)
{
    if (line[0] == ';' || line[0] == '#') return;
    std::vector<std::string> tokens;
    tokenize(line, tokens, " \t\r\n");
    if (tokens.size() < 2) return;
    opt[tokens[0]] = tokens[1];
}

std::string COpt::get_sp(const std::string& key)
{
    auto it = opt.find(key);
    if (it != opt.end()) return it->second;
    auto def = def_sp.find(key);
    if (def != def_sp.end()) return def->second;
    exitMissingOption(key);
    return {};
}

double COpt::get_dbl(const std::string& key)
{
    auto it = opt.find(key);
    if (it != opt.end()) return strtod(it->second.c_str(), nullptr);
    auto def = def_dbl.find(key);
    if (def != def_dbl.end()) return def->second;
    exitMissingOption(key);
    return 0;
}
