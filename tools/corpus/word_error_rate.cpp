// Scores recognised text against what was spoken, on words and on syllables:
//   word_error_rate SPOKEN.txt RECOGNISED.txt [--max PERCENT]
// Prints each utterance with both texts, then the word, syllable and sentence error rates;
// exits with 1 when the word error rate is above PERCENT.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "word_errors.h"

namespace {

const char* kUsage =
    "usage: word_error_rate SPOKEN.txt RECOGNISED.txt [--max PERCENT]\n"
    "  Both files hold lines \"NAME TEXT\": the corpus's transcripts and the recogniser's texts (an\n"
    "  utterance missing from RECOGNISED.txt counts as recognised empty; a UTF-8 byte-order mark is\n"
    "  skipped). Prints one line per utterance, \"<- error\" where the words differ, then\n"
    "    %WER    word error rate on words as blanks separate them; the recognised text's spacing is\n"
    "            the one the server's post-processor chose, so a word it joins or splits is an error\n"
    "    %SylER  syllable error rate on syllables (every character but blanks), whatever the spacing\n"
    "    %SER    sentence error rate: the share of utterances whose words differ\n"
    "  each with [ errors / spoken, insertions, deletions, substitutions ].\n"
    "  --max PERCENT  exit status 1 when %WER is above PERCENT\n";

struct Line {
  std::string name, text;
};

// NAME and the rest of each non-blank line, in file order; false when the file does not open.
bool readLines(const char* file, std::vector<Line>* lines) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  for (bool first = true; std::getline(in, line); first = false) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    size_t end = line.find_first_of(" \t\r", start);
    lines->push_back({line.substr(start, end - start), end == std::string::npos ? "" : line.substr(end + 1)});
  }
  return true;
}

bool parsePercent(const char* text, double* percent) {
  char* end = nullptr;
  errno = 0;
  *percent = strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(*percent) && *percent >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3 && !(argc == 5 && strcmp(argv[3], "--max") == 0)) {
    fputs(kUsage, stderr);
    return 2;
  }
  double max = 0;
  if (argc == 5 && !parsePercent(argv[4], &max)) {
    fprintf(stderr, "word_error_rate: --max %s is not a percentage\n", argv[4]);
    return 2;
  }
  std::vector<Line> spoken, heardLines;
  for (int i = 1; i <= 2; ++i)
    if (!readLines(argv[i], i == 1 ? &spoken : &heardLines)) {
      fprintf(stderr, "word_error_rate: cannot read %s\n", argv[i]);
      return 2;
    }
  bool anyWord = false;
  for (const Line& u : spoken) anyWord = anyWord || !wordsOf(u.text).empty();
  if (!anyWord) {
    fprintf(stderr, "word_error_rate: %s: no words spoken\n", argv[1]);
    return 2;
  }
  std::map<std::string, std::string> heard;
  for (const Line& l : heardLines) heard.insert({l.name, l.text});
  SetScore score;
  for (const Line& u : spoken) {
    const std::string& text = heard[u.name];
    bool wrong = score.add(u.text, text);
    printf("%-16s spoken: %-24s recognised: %s%s\n", u.name.c_str(), u.text.c_str(), text.c_str(),
           wrong ? "   <- error" : "");
  }
  printSetScore(stdout, score);
  return argc == 5 && score.words.percent() > max ? 1 : 0;
}
