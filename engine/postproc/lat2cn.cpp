#include "lat2cn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static int loadLabeller(CEval& labeller, const std::string& path, std::string* fault)
{
    if (labeller.load_model(path.c_str()) < 0) {
        *fault = labeller.model.fault;
        return -1;
    }
    labeller.create_work_tables(kLat2cnPositionCapacity);
    return 0;
}

int Clat2cn::InitClat2cn(COpt* options)
{
    opt = options;
    initFault.clear();
    if (loadLabeller(tagger, opt->get_sp("opt_tagging_rsc"), &initFault) < 0 ||
        loadLabeller(chunker, opt->get_sp("opt_chunking_rsc"), &initFault) < 0)
        return -1;
    linkWeightScale = opt->get_dbl("opt_link_weight_scale");
    lmScale = opt->get_dbl("opt_lm_scale");
    latticeEndWord = opt->get_sp("opt_lattice_end_word");
    return load_user_dic(opt->get_sp("opt_user_dic")) ? 0 : -1;
}

// A dictionary that opens and cannot be read to its end (a folder, a failing disk) would leave
// the worker with part of its words, or none, without a word: it fails the worker.
bool Clat2cn::load_user_dic(const std::string& path)
{
    FILE* in = fopen(path.c_str(), "r");
    if (!in) {
        fprintf(stderr, "file open error: %s\n", path.c_str());
        return true;
    }
    char* line = nullptr;
    size_t room = 0;
    std::vector<std::string> tokens;
    while (getline(&line, &room, in) >= 0) {
        tokens.clear();
        tokenize(line, tokens, " \r\t\n");
        if (!tokens.empty() && tokens[0].size() > 2) userDic.insert(tokens[0]);
    }
    int error = ferror(in) ? errno : 0;
    free(line);
    fclose(in);
    if (error) {
        initFault = "the user dictionary " + path + ": cannot read the file: " + strerror(error);
        fprintf(stderr, "%s\n", initFault.c_str());
    }
    return error == 0;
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
