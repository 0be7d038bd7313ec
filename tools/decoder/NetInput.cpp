#include "NetInput.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "ToolText.h"

int Lexicon::find(const std::string& cp949) const {
  for (size_t i = 0; i < words.size(); i++)
    if (words[i] == cp949) return (int)i;
  return -1;
}

static bool fail(const char* path, int line, const std::string& what) {
  if (line > 0)
    fprintf(stderr, "dec_netbuild: %s:%d: %s\n", path, line, what.c_str());
  else
    fprintf(stderr, "dec_netbuild: %s: %s\n", path, what.c_str());
  return false;
}

// Calls `take` with the number and the trimmed text of every line that is neither blank nor a
// "#" comment (a UTF-8 byte order mark before the first line is dropped); stops at the first
// false it returns.
static bool forEachLine(const char* path, const std::function<bool(int, const std::string&)>& take) {
  FILE* in = fopen(path, "r");
  if (!in) return fail(path, 0, "cannot open the file");
  char* line = nullptr;
  size_t room = 0;
  bool ok = true;
  for (int number = 1; ok && getline(&line, &room, in) >= 0; number++) {
    std::string text = trimText(number == 1 && strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? line + 3 : line);
    if (!text.empty() && text[0] != '#') ok = take(number, text);
  }
  free(line);
  fclose(in);
  return ok;
}

static bool isPhoneName(const std::string& name) {
  if (name.empty() || !isalpha((unsigned char)name[0])) return false;
  for (char c : name)
    if (!isalnum((unsigned char)c) && c != '_') return false;
  return true;
}

bool readPhoneList(const char* path, std::vector<std::string>* phones) {
  phones->clear();
  std::set<std::string> seen;
  bool ok = forEachLine(path, [&](int number, const std::string& name) {
    if (!isPhoneName(name)) return fail(path, number, "\"" + name + "\" is not a phone name ([A-Za-z][A-Za-z0-9_]*)");
    if (!seen.insert(name).second) return fail(path, number, "phone \"" + name + "\" is listed twice");
    if (phones->empty() && name != "sil") return fail(path, number, "the first phone must be \"sil\"");
    if (phones->size() == NET_PHONES_MAX) return fail(path, number, "more than 127 phones");
    phones->push_back(name);
    return true;
  });
  if (ok && phones->empty()) return fail(path, 0, "no phones");
  return ok;
}

bool readLexicon(const char* path, const std::vector<std::string>& phones, Lexicon* lexicon) {
  *lexicon = Lexicon();
  std::map<std::string, int> phoneIndex;
  for (size_t i = 0; i < phones.size(); i++) phoneIndex[phones[i]] = (int)i;
  bool ok = forEachLine(path, [&](int number, const std::string& line) {
    std::vector<std::string> fields = splitFields(line);
    std::string word;
    if (!convertText("CP949", "UTF-8", fields[0], &word))
      return fail(path, number, "word \"" + fields[0] + "\" is not UTF-8 text that CP949 can hold");
    if (fields.size() == 1) return fail(path, number, "word \"" + fields[0] + "\" has no phones");
    if (fields.size() - 1 > NET_PRON_LENGTH_MAX) return fail(path, number, "more than 127 phones in one pronunciation");
    std::vector<int> pron;
    for (size_t i = 1; i < fields.size(); i++) {
      auto found = phoneIndex.find(fields[i]);
      if (found == phoneIndex.end())
        return fail(path, number, "word \"" + fields[0] + "\": unknown phone \"" + fields[i] + "\"");
      if (found->second == 0)
        return fail(path, number, "word \"" + fields[0] + "\": the silence phone \"sil\" cannot be part of a word");
      pron.push_back(found->second);
    }
    int k = lexicon->find(word);
    if (k < 0) {
      k = (int)lexicon->words.size();
      lexicon->words.push_back(word);
      lexicon->prons.emplace_back();
    }
    auto& prons = lexicon->prons[(size_t)k];
    for (const auto& known : prons)
      if (known == pron) return true;
    if (prons.size() == NET_PRONS_PER_WORD_MAX)
      return fail(path, number, "word \"" + fields[0] + "\" has more than 127 pronunciations");
    prons.push_back(pron);
    return true;
  });
  if (ok && lexicon->words.empty()) return fail(path, 0, "no words");
  return ok;
}

void makeLoopGrammar(const Lexicon& lexicon, WordGraph* graph) {
  graph->nodes.assign(2, WordGraph::Node());
  for (size_t w = 0; w < lexicon.words.size(); w++) graph->nodes[0].edges.push_back({(int)w, 1});
  graph->nodes[1].next = 0;
  graph->nodes[1].final = true;
}

bool readGrammar(const char* path, const Lexicon& lexicon, WordGraph* graph) {
  graph->nodes.assign(1, WordGraph::Node());
  bool ok = forEachLine(path, [&](int number, const std::string& line) {
    int node = 0;
    for (const std::string& field : splitFields(line)) {
      std::string word;
      int w = convertText("CP949", "UTF-8", field, &word) ? lexicon.find(word) : -1;
      if (w < 0) return fail(path, number, "word \"" + field + "\" is not in the lexicon");
      int to = -1;
      for (const auto& edge : graph->nodes[(size_t)node].edges)
        if (edge.word == w) to = edge.to;
      if (to < 0) {
        to = (int)graph->nodes.size();
        graph->nodes[(size_t)node].edges.push_back({w, to});
        graph->nodes.emplace_back();
      }
      node = to;
    }
    graph->nodes[(size_t)node].final = true;
    return true;
  });
  if (ok && graph->nodes.size() == 1) return fail(path, 0, "the grammar holds no word sequence");
  for (size_t n = 1; n < graph->nodes.size(); n++)
    if (!graph->nodes[n].edges.empty()) graph->nodes[n].next = (int)n;
  return ok;
}
