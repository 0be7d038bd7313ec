// Scores recognised digit strings against what was spoken:
//   word_error_rate SPOKEN.txt RECOGNISED.txt [--max PERCENT]
// Both files hold lines "NAME WORDS...": the corpus's transcripts and the recogniser's texts
// (an utterance missing from RECOGNISED.txt counts as recognised empty). Prints each utterance
// with both texts and the word error rate; exits with 1 above PERCENT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "word_errors.h"

namespace {

// NAME and the rest of each line, in file order.
std::vector<std::pair<std::string, std::string>> readLines(const char* file, bool* ok) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(file);
  *ok = (bool)in;
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    if (line.empty()) continue;
    lines.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && strcmp(argv[3], "--max") == 0)) {
    fputs("usage: word_error_rate SPOKEN.txt RECOGNISED.txt [--max PERCENT]\n", stderr);
    return 2;
  }
  bool spokenOk = false, heardOk = false;
  auto spoken = readLines(argv[1], &spokenOk);
  auto heardLines = readLines(argv[2], &heardOk);
  if (!spokenOk || !heardOk || spoken.empty()) {
    fprintf(stderr, "word_error_rate: cannot read %s or %s, or nothing was spoken\n", argv[1], argv[2]);
    return 2;
  }
  std::map<std::string, std::string> heard(heardLines.begin(), heardLines.end());
  WordErrors total;
  for (const auto& u : spoken) {
    std::istringstream in(u.second);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    const std::string& text = heard[u.first];
    WordErrors e = countWordErrors(words, syllablesOf(text));
    total += e;
    printf("%-16s spoken: %-24s recognised: %s%s\n", u.first.c_str(), u.second.c_str(), text.c_str(),
           e.errors ? "   <- error" : "");
  }
  printf("word error rate %.2f%% (%d errors in %d words of %zu utterances)\n", 100 * total.rate(), total.errors,
         total.words, spoken.size());
  return argc == 5 && 100 * total.rate() > atof(argv[4]) ? 1 : 0;
}
