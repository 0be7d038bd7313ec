#include "text_file_processing.h"

#include <cstdio>
#include <fstream>
#include <string>

void CTextFileProcessing::start_string_processing(int) {}

void CTextFileProcessing::blank_string_processing(int) {}

void CTextFileProcessing::string_processing(char* line, int flag)
{
    printf("%s %d\n", line, flag);
}

int CTextFileProcessing::process_text_file(const char* path)
{
    std::ifstream in(path);
    if (!in.is_open()) return -1;
    start_string_processing(0);
    // A line is handed over whole, however long; a read at the very end gives
    // one last empty line, which closes a last sentence of evaluation data.
    std::string line;
    while (!in.eof()) {
        std::getline(in, line);
        // A stream that fails before its end (a directory, a read error) never
        // reaches it, so its state is looked at on every line.
        if (in.bad() || (in.fail() && !in.eof())) return -2;
        if (line.empty())
            blank_string_processing(0);
        else
            string_processing(&line[0], 0);
    }
    return 0;
}
