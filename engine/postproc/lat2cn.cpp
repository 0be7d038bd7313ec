#include "lat2cn.h"

#include <cstdio>
#include <fstream>

static int loadLabeller(CEval& labeller, const std::string& path)
{
    if (labeller.load_model(path.c_str()) < 0) return -1;
    labeller.create_work_tables(kLat2cnPositionCapacity);
    return 0;
}

int Clat2cn::InitClat2cn(COpt* options)
{
    opt = options;
    if (loadLabeller(tagger, opt->get_sp("opt_tagging_rsc")) < 0 ||
        loadLabeller(chunker, opt->get_sp("opt_chunking_rsc")) < 0)
        return -1;
    linkWeightScale = opt->get_dbl("opt_link_weight_scale");
    lmScale = opt->get_dbl("opt_lm_scale");
    latticeEndWord = opt->get_sp("opt_lattice_end_word");
    load_user_dic(opt->get_sp("opt_user_dic"));
    return 0;
}

void Clat2cn::load_user_dic(const std::string& path)
{
    std::ifstream in(path);
    if (!in.is_open()) {
        fprintf(stderr, "file open error: %s\n", path.c_str());
        return;
    }
    std::string line;
    std::vector<std::string> tokens;
    while (std::getline(in, line)) {
        tokens.clear();
        tokenize(line.c_str(), tokens, " \r\t\n");
        if (!tokens.empty() && tokens[0].size() > 2) userDic.insert(tokens[0]);
    }
}

void Clat2cn::release()
{
    tagger.clear_memory();
    chunker.clear_memory();
    userDic.clear();
    clear_lattice();
}

void Clat2cn::start_string_processing(int) {}

bool my_unique_function(std::pair<double, std::string> a, std::pair<double, std::string> b)
{
    return a.first == b.first && a.second == b.second;
}
