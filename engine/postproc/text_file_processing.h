// Base of every class that consumes text line by line: three hooks and the loop
// that runs them over a text file.
#pragma once

class CTextFileProcessing {
public:
    virtual ~CTextFileProcessing() = default;
    virtual void start_string_processing(int flag);
    virtual void blank_string_processing(int flag);
    virtual void string_processing(char* line, int flag);

    // Runs the hooks over the lines of a text file (flag 0). -1 when the file
    // cannot be opened (no hook runs), -2 when it cannot be read to its end (a
    // directory, an I/O error; the hooks have seen the lines before the fault);
    // the caller reports either.
    int process_text_file(const char* path);
};
