#include "ToolText.h"

#include <iconv.h>

bool convertText(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1 && srcLeft == 0;
  iconv_close(cd);
  if (ok) out->assign(buffer.data(), buffer.size() - dstLeft);
  return ok;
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

SymbolHashSet* createOrderedSymbolSet(const std::vector<std::string>& names) {
  SymbolHashSet* set = createSymbolHashSet((int)names.size() + 1);
  if (!set) return nullptr;
  getHashSetUniqueId(set);  // id 0 stays free
  for (const std::string& name : names) {
    if (getSymbol(set, name.c_str()) < 0) {
      freeSymbolHashSet(set);
      return nullptr;
    }
  }
  return set;
}
