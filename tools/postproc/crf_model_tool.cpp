// Compiles a text description of a CRF model into the binary model file, or shows
// a binary model in the text form.
#include <cstdio>
#include <cstring>

#include "crf_model_source.h"

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--show") == 0) return showCrfModel(argv[2], stdout) < 0 ? 1 : 0;
    if (argc != 3) {
        fprintf(stderr, "usage: crf_model_tool SOURCE.txt MODEL.bin\n       crf_model_tool --show MODEL.bin\n");
        return 2;
    }
    CrfSource source;
    if (readCrfSource(argv[1], source) < 0 || saveCrfModel(source, argv[2]) < 0) return 1;
    return 0;
}
