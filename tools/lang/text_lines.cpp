// The lines of the text files a user writes for the tools: UTF-8 text, "#" comment lines and
// blank lines skipped, a byte-order mark and carriage returns taken as editors write them.
#include "text_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool isUtf8(const std::string& text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range of the second byte (no overlong form, no
    // surrogate, nothing above U+10FFFF); further bytes are 0x80..0xBF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      low = c == 0xE0 ? 0xA0 : 0x80;
      high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      low = c == 0xF0 ? 0x90 : 0x80;
      high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (i + length > n || s[i + 1] < low || s[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += length;
  }
  return true;
}

// White space as isspace knows it in the C locale, for trimming and splitting alike: a line that
// trims to nothing has no fields, and one that does not has at least one.
static const char* const kBlanks = " \t\n\v\f\r";

std::string trimText(const std::string& text) {
  size_t b = text.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(kBlanks);
  return text.substr(b, e - b + 1);
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t b = line.find_first_not_of(kBlanks); b != std::string::npos; b = line.find_first_not_of(kBlanks, b)) {
    size_t e = line.find_first_of(kBlanks, b);
    fields.push_back(line.substr(b, e - b));
    b = e;
  }
  return fields;
}

bool refuseLine(const char* tool, const std::string& path, int line, const std::string& what) {
  if (line > 0)
    fprintf(stderr, "%s: %s:%d: %s\n", tool, path.c_str(), line, what.c_str());
  else
    fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), what.c_str());
  return false;
}

// Text, blanks and tabs make a line: a NUL or an escape inside a word would become part of its
// name. What the first other control character is, or "" when there is none.
static std::string controlCharacterFault(const std::string& text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 0x20 && u != 0x7F) || u == '\t') continue;
    char what[80];
    snprintf(what, sizeof what, "holds the control character 0x%02X: only blanks and tabs part words", u);
    return what;
  }
  return "";
}

bool forEachTextLine(const char* tool, const std::string& path,
                     const std::function<bool(int, const std::string&)>& take) {
  FILE* in = fopen(path.c_str(), "r");
  if (!in) return refuseLine(tool, path, 0, "cannot open the file");
  char* line = nullptr;
  size_t room = 0;
  bool ok = true;
  ssize_t got;
  for (int number = 1; ok && (got = getline(&line, &room, in)) >= 0; number++) {
    std::string text(line, static_cast<size_t>(got));
    if (number == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // The line's end, LF or CRLF, is no part of it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string control = controlCharacterFault(text);
    if (!isUtf8(text))
      ok = refuseLine(tool, path, number, "not UTF-8 (CP949 text? iconv -f CP949 -t UTF-8 converts it)");
    else if (!control.empty())
      ok = refuseLine(tool, path, number, control);
    else if (!(text = trimText(text)).empty() && text[0] != '#')
      ok = take(number, text);
  }
  free(line);
  fclose(in);
  return ok;
}
