// Compiles a text description of a CRF model into the binary model file, or shows
// a binary model in the text form.
#include <cstdio>
#include <cstring>

#include "crf_model_source.h"

static const char* kUsage =
    "usage: crf_model_tool SOURCE.txt MODEL.bin\n"
    "       crf_model_tool --show MODEL.bin\n"
    "  SOURCE.txt holds lines \"label NAME\", \"feature STRING LABEL WEIGHT [LABEL WEIGHT ...]\" and\n"
    "  \"transition FROM TO WEIGHT\" (\"#\" starts a comment line); --show prints a model in that form.\n";

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--show") == 0) return showCrfModel(argv[2], stdout) < 0 ? 1 : 0;
    if (argc != 3) {
        fputs(kUsage, stderr);
        return 2;
    }
    CrfSource source;
    if (readCrfSource(argv[1], source) < 0 || saveCrfModel(source, argv[2]) < 0) return 1;
    return 0;
}
