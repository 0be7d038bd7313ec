// ovik_ek_wst_api: re-spaces a CP949 Korean text file line by line with the
// resources of a resource directory.
#include <cstdio>
#include <cstdlib>

#include "wst_api.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        printf("usage: inTxt outTxt rscPath colloc\n");
        printf("\t colloc    0 none, 1 post processing(pp), 2 colloc(clc), 3 pp+clc all ver., 4 pp+clc pair ver.\n");
        printf("\t inTxt     CP949 (EUC-KR) text, not UTF-8 (iconv -f UTF-8 -t CP949 converts it); outTxt is CP949\n");
        return 1;
    }
    // A negative mode becomes the largest one, as any value above it does.
    long colloc = strtol(argv[4], nullptr, 10);
    if (colloc < 0 || colloc > 4) colloc = 4;
    if (WSTInit(argv[3], (unsigned)colloc) != 0) return 1;
    printf("init done.\n");
    int status = WSTDo(argv[1], argv[2]);
    printf("wst done..\n");
    return status;
}
