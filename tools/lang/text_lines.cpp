// The lines of the text files a user writes for the tools: UTF-8 text, "#" comment lines and
// blank lines skipped, a byte-order mark and carriage returns taken as editors write them.
#include "text_lines.h"

#include <cerrno>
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

// Characters a web page or a word processor puts between words that show as a blank, or as
// nothing, and are none: copied into a line they would join two words into one (or split one) that
// read right on screen. Taken by their Unicode property (format characters, default-ignorable code
// points, spaces other than the blank, ...; make_invisible_ranges.py says the rule and writes the
// table), not by a list that the next such character slips past. What the character is, or null
// for any other.
static const char* invisibleName(unsigned code) {
  static const struct {
    unsigned first, last;
    const char* name;
  } kInvisible[] = {
#include "invisible_ranges.inc"
  };
  for (const auto& range : kInvisible)
    if (code >= range.first && code <= range.last) return range.name;
  return nullptr;
}

// What the first invisible character of a UTF-8 line is, or "" when it holds none.
static std::string invisibleCharacterFault(const std::string& text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    unsigned c = s[i];
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (s[i + k] & 0x3F);
    i += length;
    const char* name = invisibleName(code);
    if (!name) continue;
    char what[160];
    snprintf(what, sizeof what, "holds U+%04X, %s: only blanks and tabs part words", code, name);
    return what;
  }
  return "";
}

// Whether the file's first line (as read, from its first byte) is UTF-16 text, which Windows
// editors save as "Unicode": a byte-order mark FF FE or FE FF, or the NUL half of every character
// of the Latin range (at least two, all on even or all on odd bytes).
static bool looksUtf16(const std::string& first) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(first.data());
  size_t n = first.size();
  if (n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF))) return true;
  size_t nuls[2] = {0, 0};
  for (size_t i = 0; i < n; ++i)
    if (s[i] == 0) ++nuls[i % 2];
  return nuls[0] + nuls[1] >= 2 && (nuls[0] == 0 || nuls[1] == 0);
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
    if (number == 1 && looksUtf16(text)) {
      ok = refuseLine(tool, path, 0, "UTF-16 text, not UTF-8 (iconv -f UTF-16 -t UTF-8 converts it)");
      break;
    }
    if (number == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // The line's end, LF or CRLF, is no part of it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string control = controlCharacterFault(text);
    if (!isUtf8(text))
      ok = refuseLine(tool, path, number, "not UTF-8 (CP949 text? iconv -f CP949 -t UTF-8 converts it)");
    else if (!control.empty())
      ok = refuseLine(tool, path, number, control);
    else if (!(control = invisibleCharacterFault(text)).empty())
      ok = refuseLine(tool, path, number, control);
    else if (!(text = trimText(text)).empty() && text[0] != '#')
      ok = take(number, text);
  }
  // A folder opens, and then reads as an error; so does a file on a failing disk.
  int error = ferror(in) ? errno : 0;
  free(line);
  fclose(in);
  if (ok && error) return refuseLine(tool, path, 0, std::string("cannot read the file: ") + strerror(error));
  return ok;
}
