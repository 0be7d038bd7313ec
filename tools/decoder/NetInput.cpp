#include "NetInput.h"

#include "ToolText.h"
#include "text_lines.h"

int Lexicon::find(const std::string& cp949) const {
  for (size_t i = 0; i < words.size(); i++)
    if (words[i] == cp949) return (int)i;
  return -1;
}

static bool fail(const char* path, int line, const std::string& what) {
  return refuseLine("dec_netbuild", path, line, what);
}

bool readLexicon(const char* path, const std::vector<std::string>& phones, Lexicon* lexicon) {
  *lexicon = Lexicon();
  std::vector<LexiconLine> lines;
  if (!readLexiconLines("dec_netbuild", path, phones, &lines)) return false;
  for (const LexiconLine& line : lines) {
    std::string word;
    if (!convertText("CP949", "UTF-8", line.word, &word))
      return fail(path, line.line, "word \"" + line.word + "\" is not UTF-8 text that CP949 can hold");
    int k = lexicon->find(word);
    if (k < 0) {
      k = (int)lexicon->words.size();
      lexicon->words.push_back(word);
      lexicon->prons.emplace_back();
    }
    auto& prons = lexicon->prons[(size_t)k];
    bool known = false;
    for (const auto& pron : prons) known = known || pron == line.phones;
    if (known) continue;
    if (prons.size() == NET_PRONS_PER_WORD_MAX)
      return fail(path, line.line, "word \"" + line.word + "\" has more than 127 pronunciations");
    prons.push_back(line.phones);
  }
  return true;
}

void makeLoopGrammar(const Lexicon& lexicon, WordGraph* graph) {
  graph->nodes.assign(2, WordGraph::Node());
  for (size_t w = 0; w < lexicon.words.size(); w++) graph->nodes[0].edges.push_back({(int)w, 1});
  graph->nodes[1].next = 0;
  graph->nodes[1].final = true;
}

bool readGrammar(const char* path, const Lexicon& lexicon, WordGraph* graph) {
  graph->nodes.assign(1, WordGraph::Node());
  bool ok = forEachTextLine("dec_netbuild", path, [&](int number, const std::string& line) {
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
