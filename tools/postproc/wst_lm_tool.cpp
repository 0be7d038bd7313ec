// Turns an ARPA n-gram model (CP949) into the word trie and the n-gram trie of the
// word-spacing tool's resource directory.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "lm.h"
#include "wst_trie_writer.h"

static const char* kUsage =
    "usage: wst_lm_tool MODEL.arpa RESOURCE_DIR\n"
    "  Writes the word trie wst_tn_all.lm.w.db and the n-gram trie wst_tn_all.lm.ngram.db of the\n"
    "  CP949 ARPA model into the word-spacing tool's resource directory.\n";

static int writeTrie(const CLm& lm, bool ngrams, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    if (!out.is_open()) {
        fprintf(stderr, "wst_lm_tool: cannot create %s\n", path.c_str());
        return -1;
    }
    return saveDastrie(lmTrieEntries(lm, ngrams), nullptr, out);
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        fputs(kUsage, stderr);
        return 2;
    }
    CLm lm;
    int read = lm.process_text_file(argv[1]);
    if (read < 0) {
        fprintf(stderr, "wst_lm_tool: cannot %s %s\n", read == -1 ? "open" : "read", argv[1]);
        return 1;
    }
    std::string dir = std::string(argv[2]) + "/";
    if (writeTrie(lm, false, dir + "wst_tn_all.lm.w.db") < 0 ||
        writeTrie(lm, true, dir + "wst_tn_all.lm.ngram.db") < 0)
        return 1;
    return 0;
}
