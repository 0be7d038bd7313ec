#include "wst_api.h"

#include "wst_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

CWSeg_win wst;
CLm lm;
crf_tagger crft;
crf_chunker ck;

namespace {

constexpr unsigned kMaxCollocMode = 4;
constexpr int kMaxUnitsPerEojeol = 30;
constexpr unsigned kCrfPositionCapacity = 500;

void readTries(const std::string& prefix)
{
    std::ifstream words(prefix + "wst_tn_all.lm.w.db", std::ios::binary);
    if (!words.is_open()) fprintf(stderr, "ERROR: Failed to open a trie file : word.db\n");
    std::ifstream ngrams(prefix + "wst_tn_all.lm.ngram.db", std::ios::binary);
    if (!ngrams.is_open()) fprintf(stderr, "ERROR: Failed to open a trie file : ngram.db\n");
    if (!lm.word_trie.read(words) || !lm.ngram_trie.read(ngrams))
        fprintf(stderr, "ERROR: Failed to read a trie file.\n");
}

int loadCrf(CEval& model, const std::string& path)
{
    if (model.load_model(path.c_str()) < 0) return -1;
    model.create_work_tables(kCrfPositionCapacity);
    return 0;
}

}  // namespace

int WSTInit(const char* rscPath, unsigned int colloc)
{
    wst.lm_ptr = &lm;
    wst.tagger_ptr = &crft;
    wst.chunker_ptr = &ck;

    // An empty path names the working directory.
    std::string prefix = rscPath;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';

    wst.user_dic_path = prefix + "user_dic.txt";
    wst.max_units_per_eojeol = kMaxUnitsPerEojeol;
    wst.no_unit_fallback = false;
    wst.colloc_mode = colloc <= kMaxCollocMode ? colloc : kMaxCollocMode;
    wst.colloc_path = prefix + "collocation.pmi.r20k.f20.rf.dic";
    wst.count_mode = false;
    wst.eval_type = 100;
    wst.text_type = 0;
    wst.log_fp = stderr;

    readTries(prefix);
    lm.unk_logprob = 0.0;
    lm.unk_backoff = 0.0;

    if (loadCrf(crft, prefix + "tagging.release.bin") < 0 || loadCrf(ck, prefix + "chunking.release.bin") < 0)
        return -1;
    wst.init_rsc();
    return 0;
}

int WSTDo(const char* inTxt, const char* outTxt)
{
    FILE* in = fopen(inTxt, "r");
    FILE* out = fopen(outTxt, "w");
    if (!in || !out) {
        fprintf(stderr, "file open error !\n");
        if (in) fclose(in);
        if (out) fclose(out);
        return 1;
    }
    wst.out_fp = out;
    std::string line;
    int c, number = 0;
    bool b_cp949 = true;
    do {
        line.clear();
        while ((c = fgetc(in)) != EOF && c != '\n') line += (char)c;
        if (ferror(in)) break;
        // Text of another encoding (UTF-8 most often) would come out without its Korean.
        if (!(b_cp949 = isCp949Text(line))) {
            fprintf(stderr, "%s line %d is not CP949 text (UTF-8? iconv -f UTF-8 -t CP949 converts it) !\n", inTxt,
                    number + 1);
            break;
        }
        ++number;
        wst.fsp_do_word_segment(&line[0]);
        fputc('\n', out);
    } while (c != EOF);
    // A read error (a directory given as input) or a failed write is not the end of the text.
    bool b_read = !ferror(in);
    bool b_written = !ferror(out);
    fclose(in);
    b_written = fclose(out) == 0 && b_written;
    if (!b_read) fprintf(stderr, "%s cannot be read !\n", inTxt);
    if (!b_written) fprintf(stderr, "%s cannot be written !\n", outTxt);
    // Refused text leaves no output of its first lines.
    struct stat st;
    if (!b_cp949 && stat(outTxt, &st) == 0 && S_ISREG(st.st_mode)) remove(outTxt);
    return b_read && b_written && b_cp949 ? 0 : 1;
}
