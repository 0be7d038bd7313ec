// The lines of the text files a user writes for the tools: UTF-8 text, "#" comment lines and
// blank lines skipped, a byte-order mark and carriage returns taken as editors write them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// True when the bytes are UTF-8: no stray or missing continuation byte, no overlong form, no
// surrogate and nothing above U+10FFFF.
bool isUtf8(const std::string& text);
std::string trimText(const std::string& text);
// The fields of a line, separated by white space (blanks, tabs, vertical tabs, form feeds).
std::vector<std::string> splitFields(const std::string& line);

// Prints "TOOL: PATH:LINE: WHAT" (or "TOOL: PATH: WHAT" for line 0) and returns false.
bool refuseLine(const char* tool, const std::string& path, int line, const std::string& what);

// Calls take(number, text) with the number and trimmed text of every line that is neither blank
// nor a "#" comment, in file order; stops at the first false it returns. False after one line
// naming the file (and the line) when the file does not open or read (a folder), is UTF-16, or a
// line is not UTF-8 or holds a control character other than a tab (the LF or CRLF that ends it
// aside) or an invisible character that is no blank (a no-break space, a zero-width space).
bool forEachTextLine(const char* tool, const std::string& path,
                     const std::function<bool(int, const std::string&)>& take);
