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
