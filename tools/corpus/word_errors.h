// Scores recognised text against what was spoken: the best alignment of the two as insertions,
// deletions and substitutions, on words and on syllables, the lines of a scored set, and the
// "NAME TEXT" files both texts come in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ErrorCounts {
    int ins = 0, del = 0, sub = 0;
    int spoken = 0;  // words or syllables spoken
    int errors() const { return ins + del + sub; }
    // The error rate in percent; only defined when something was spoken: insertions into
    // silence are errors of no share.
    bool hasRate() const { return spoken > 0; }
    double percent() const { return 100.0 * errors() / spoken; }
    // True when the rate is defined and at most the given percent.
    bool within(double maxPercent) const { return hasRate() && percent() <= maxPercent; }
    ErrorCounts& operator+=(const ErrorCounts& o);
};

// The rate as printed, right-aligned in the width: "12.50", or "n/a" when it is undefined.
std::string rateText(const ErrorCounts& e, int width = 0);

// The words of a UTF-8 text: what white space separates.
std::vector<std::string> wordsOf(const std::string& utf8);
// The characters of a UTF-8 text other than white space, one string each: for Hangul text, its
// syllables, whatever the spacing.
std::vector<std::string> syllablesOf(const std::string& utf8);
// The insertions, deletions and substitutions of the alignment of heard against spoken with the
// fewest errors; among alignments of as many errors, the one that substitutes rather than
// deletes and deletes rather than inserts. Memory grows with the length of heard only.
ErrorCounts countErrors(const std::vector<std::string>& spoken, const std::vector<std::string>& heard);

// Words and syllables of a set of utterances, and the utterances whose words differ; calls in
// which nothing was spoken are counted apart, with those given words all the same.
struct SetScore {
    ErrorCounts words, syllables;
    int utterances = 0, utteranceErrors = 0;
    int silentCalls = 0, silentCallsGivenWords = 0;
    // Adds one utterance; true when its words differ from the spoken ones.
    bool add(const std::string& spoken, const std::string& heard);
};

// Three lines: "%WER 2.05 [ 5 / 244, 1 ins, 2 del, 2 sub ]", the same for syllables ("%SylER")
// and the sentence error rate "%SER 10.00 [ 1 / 10 ]"; then, when the set holds calls without
// speech, "20 calls without speech: 1 given words" (the calls given any word).
void printSetScore(FILE* out, const SetScore& score);
// "20 calls without speech: 1 given words".
std::string silentCallsText(const SetScore& score);
// The sentence error rate as printed, right-aligned in the width: "10.00", or "n/a" for a set
// without an utterance with words (calls without speech alone), whose rate is undefined.
std::string sentenceRateText(const SetScore& score, int width = 0);

// Whether a set's word error rate is defined and at most bound percent, and whether at most
// bound percent of its calls without speech were given words; false after one line on stderr
// naming the rate, the option that set the bound, the bound and the set.
bool wordRateWithin(const char* tool, const char* option, const std::string& set, const ErrorCounts& words,
                    double bound);
bool givenShareWithin(const char* tool, const char* option, const std::string& set, const SetScore& score,
                      double bound);
// Whether at most bound percent of a set's utterances with words were recognised otherwise than
// spoken (the sentence error rate: a number, a phrase is right only whole); false after one line
// on stderr naming the rate, the option, the bound and the set. A set of calls without speech
// alone has no such rate and is within no bound.
bool sentenceRateWithin(const char* tool, const char* option, const std::string& set, const SetScore& score,
                        double bound);

// One utterance's line: its name, what was spoken and recognised, "<- error" where the words differ.
void printUtteranceScore(FILE* out, const std::string& name, const std::string& spoken, const std::string& heard,
                         bool wrong);

struct NamedLine {
    std::string name, text;
    int line;  // in the file, for messages
};
// NAME and the rest of each line of a file that is neither blank nor a "#" comment, in file
// order, read as the language files are (a UTF-8 byte-order mark and CRLF taken); false after
// one line "TOOL: FILE:LINE: ..." when the file does not open, or a line is not UTF-8 or holds
// a control character other than a tab (a lone carriage return, a NUL).
bool readNamedLines(const char* tool, const std::string& file, std::vector<NamedLine>* lines);
// Utterance names also name audio files (NAME.raw, NAME.wav) in the set's folder: false after
// one line "TOOL: FILE:LINE: ..." at the first name given twice, holding a path ("/", ".", "..")
// or too long for a file name.
bool checkNames(const char* tool, const std::string& file, const std::vector<NamedLine>& lines);
