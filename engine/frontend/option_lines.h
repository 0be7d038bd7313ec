// The lines of an option file as every reader of one takes them: each line whole, whatever its
// length, and its setting split the one way the loader and the model check both apply.
#pragma once
#include <cstdio>
#include <string>

class OptionLineReader {
public:
    explicit OptionLineReader(FILE* file);
    ~OptionLineReader();
    OptionLineReader(const OptionLineReader&) = delete;
    OptionLineReader& operator=(const OptionLineReader&) = delete;

    // The next line, without its line feed and carriage returns; false at the end of the file,
    // or where it could not be read (a folder, a failing disk).
    bool next();
    // Why the file stopped being read short of its end (strerror's text), or null: a reader that
    // takes the lines read so far for the whole file would run on a part of its settings.
    const char* failure() const;
    const std::string& text() const { return line; }
    // Whether a line feed ended the line (not so for a last line the file cuts short).
    bool whole() const { return ended; }
    // The line's number, from 1.
    int number() const { return count; }

private:
    FILE* file;
    char* buffer = nullptr;
    size_t room = 0;
    std::string line;
    bool ended = false;
    int count = 0;
    int error = 0;
};

// The text of a line before its first "#": what is after it is a comment.
std::string optionSettingText(const std::string& line);

// Splits setting text "KEY = VALUE": a key of capitals, digits, "_" and ":" from the start,
// blanks, one or more "=", blanks, and a value to the end of the line, trailing blanks kept;
// false for text of another form or with no value.
bool splitOptionSetting(const std::string& text, std::string* key, std::string* value);
