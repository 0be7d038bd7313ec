// Scores recognised text against what was spoken, on words and on syllables:
//   word_error_rate SPOKEN.txt RECOGNISED.txt [--max PERCENT] [--max-ser PERCENT] [--set NAME]
// Prints each utterance with both texts, then the word, syllable and sentence error rates;
// exits with 1 when the word or sentence error rate is above its bound.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tool_options.h"
#include "word_errors.h"

namespace {

const char* kUsage =
    "usage: word_error_rate SPOKEN.txt RECOGNISED.txt [--max PERCENT] [--max-ser PERCENT] [--set NAME]\n"
    "  Both files hold lines \"NAME TEXT\": the corpus's transcripts and the recogniser's texts (an\n"
    "  utterance missing from RECOGNISED.txt counts as recognised empty; a UTF-8 byte-order mark is\n"
    "  skipped). A name given twice in a file, a name of RECOGNISED.txt that SPOKEN.txt lacks and a\n"
    "  name holding a path are refused. Prints one line per utterance, \"<- error\" where the words\n"
    "  differ, then\n"
    "    %WER    word error rate on words as blanks separate them; the recognised text's spacing is\n"
    "            the one the server's post-processor chose, so a word it joins or splits is an error\n"
    "    %SylER  syllable error rate on syllables (every character but blanks), whatever the spacing\n"
    "    %SER    sentence error rate: the share of utterances whose words differ\n"
    "  each with [ errors / spoken, insertions, deletions, substitutions ]; a rate of nothing spoken\n"
    "  is undefined (n/a). An utterance of SPOKEN.txt without words is a call without speech, scored\n"
    "  apart, as stt_eval scores it: a last line tells how many there were and how many of them were\n"
    "  given words. Both files are read as the language files are: UTF-8, \"#\" comment lines;\n"
    "  a control character (a lone carriage return, a NUL) or a character that shows as a blank or as\n"
    "  nothing and is not the blank (a format or default-ignorable character such as a zero-width\n"
    "  space, a space other than the blank such as a no-break space) is refused with its file and\n"
    "  line, UTF-16 text\n"
    "  and a file that cannot be read (a folder) with the file's name (exit status 2).\n"
    "  --max PERCENT  exit status 1, with a line naming the rate and the bound, when %WER is above\n"
    "                 PERCENT (0 to 100) or undefined\n"
    "  --max-wer PERCENT  the same as --max, and named so in its line\n"
    "  --max-ser PERCENT  the same for %SER: more than PERCENT of the utterances with words wrong\n"
    "  --set NAME  the set the utterances are of, named in a bound's line in place of SPOKEN.txt\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3 || argc % 2 == 0) {
    fputs(kUsage, stderr);
    return 2;
  }
  double max = -1, maxSer = -1;
  const char* werOption = "--max";
  std::string set = argv[1];
  for (int i = 3; i < argc; i += 2) {
    bool ser = strcmp(argv[i], "--max-ser") == 0;
    if (strcmp(argv[i], "--set") == 0) {
      set = argv[i + 1];
      continue;
    }
    if (!ser && strcmp(argv[i], "--max") != 0 && strcmp(argv[i], "--max-wer") != 0) {
      fputs(kUsage, stderr);
      return 2;
    }
    if (!ser) werOption = argv[i];
    if (!numberOption("word_error_rate", argv[i], argv[i + 1], NumberRange().from(0).to(100).called("percentage"),
                      ser ? &maxSer : &max))
      return 2;
  }
  std::vector<NamedLine> spoken, heardLines;
  for (int i = 1; i <= 2; ++i) {
    std::vector<NamedLine>* lines = i == 1 ? &spoken : &heardLines;
    if (!readNamedLines("word_error_rate", argv[i], lines) || !checkNames("word_error_rate", argv[i], *lines))
      return 2;
  }
  if (spoken.empty()) {
    fprintf(stderr, "word_error_rate: %s: no utterance\n", argv[1]);
    return 2;
  }
  std::map<std::string, std::string> heard;
  for (const NamedLine& u : spoken) heard[u.name];
  for (const NamedLine& l : heardLines)
    if (!heard.count(l.name)) {
      fprintf(stderr, "word_error_rate: %s:%d: %s is no utterance of %s\n", argv[2], l.line, l.name.c_str(), argv[1]);
      return 2;
    }
  for (const NamedLine& l : heardLines) heard[l.name] = l.text;
  SetScore score;
  for (const NamedLine& u : spoken) {
    const std::string& text = heard[u.name];
    printUtteranceScore(stdout, u.name, u.text, text, score.add(u.text, text));
  }
  printSetScore(stdout, score);
  bool werWithin = max < 0 || wordRateWithin("word_error_rate", werOption, set, score.words, max);
  bool serWithin = maxSer < 0 || sentenceRateWithin("word_error_rate", "--max-ser", set, score, maxSer);
  return werWithin && serWithin ? 0 : 1;
}
