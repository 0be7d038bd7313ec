// The language files of a model: phones.txt (one phone a line, "sil" first) and lexicon.txt
// ("WORD PH1 PH2 ..."), read and checked the same way for the corpus maker and the network compiler.
#include "lang_files.h"

#include <cctype>
#include <map>
#include <set>

#include "text_lines.h"

static bool isPhoneName(const std::string& name) {
  if (name.empty() || !isalpha((unsigned char)name[0])) return false;
  for (char c : name)
    if (!isalnum((unsigned char)c) && c != '_') return false;
  return true;
}

bool readPhoneList(const char* tool, const std::string& path, std::vector<std::string>* phones) {
  phones->clear();
  std::set<std::string> seen;
  bool ok = forEachTextLine(tool, path, [&](int number, const std::string& name) {
    auto fail = [&](const std::string& what) { return refuseLine(tool, path, number, what); };
    if (!isPhoneName(name)) return fail("\"" + name + "\" is not a phone name ([A-Za-z][A-Za-z0-9_]*)");
    if (!seen.insert(name).second) return fail("phone \"" + name + "\" is listed twice");
    if (phones->empty() && name != "sil") return fail("the first phone must be \"sil\"");
    if (phones->size() == LANG_PHONES_MAX) return fail("more than 127 phones");
    phones->push_back(name);
    return true;
  });
  if (ok && phones->empty()) return refuseLine(tool, path, 0, "no phones");
  return ok;
}

bool readLexiconLines(const char* tool, const std::string& path, const std::vector<std::string>& phones,
                      std::vector<LexiconLine>* lines) {
  lines->clear();
  std::map<std::string, int> phoneIndex;
  for (size_t i = 0; i < phones.size(); i++) phoneIndex[phones[i]] = (int)i;
  bool ok = forEachTextLine(tool, path, [&](int number, const std::string& text) {
    auto fail = [&](const std::string& what) { return refuseLine(tool, path, number, what); };
    std::vector<std::string> fields = splitFields(text);
    const std::string& word = fields[0];
    if (fields.size() == 1) return fail("word \"" + word + "\" has no phones");
    if (fields.size() - 1 > LANG_PRON_LENGTH_MAX) return fail("more than 127 phones in one pronunciation");
    LexiconLine entry{number, word, {}};
    for (size_t i = 1; i < fields.size(); i++) {
      auto found = phoneIndex.find(fields[i]);
      if (found == phoneIndex.end()) return fail("word \"" + word + "\": unknown phone \"" + fields[i] + "\"");
      if (found->second == 0) return fail("word \"" + word + "\": the silence phone \"sil\" cannot be part of a word");
      entry.phones.push_back(found->second);
    }
    lines->push_back(entry);
    return true;
  });
  if (ok && lines->empty()) return refuseLine(tool, path, 0, "no words");
  return ok;
}
