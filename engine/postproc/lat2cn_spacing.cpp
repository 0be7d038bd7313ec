// Sentence splitting by word endings and re-spacing by chunk labels and the user dictionary.
#include <cstring>

#include "lat2cn.h"

namespace {

// A sentence text longer than this ends at the word that made it so.
constexpr size_t kMaxSentenceBytes = 450;
// The longest run of words that a user-dictionary entry may join.
constexpr int kMaxDictionaryWords = 7;

// CP949 endings; one Hangul syllable is two bytes.
const char* const kYeo = "\xbf\xa9";  // "여"
const char* const kYeoEndings[] = {
    "\xb1\xb8\xbf\xa9",  // "구여"
    "\xb5\xc7\xbf\xa9",  // "되여"
    "\xbe\xc6\xbf\xa9",  // "아여"
    "\xb7\xc1\xbf\xa9",  // "려여"
    "\xb0\xed\xbf\xa9",  // "고여"
    "\xbe\xee\xbf\xa9",  // "어여"
    "\xb0\xd4\xbf\xa9",  // "게여"
};
const char* const kYo = "\xbf\xe4";           // "요"
const char* const kJyo = "\xc1\xd2";          // "죠"
const char* const kKka = "\xb1\xee";          // "까"
const char* const kNida = "\xb4\xcf\xb4\xd9";  // "니다"

std::string lastBytes(const std::string& word, size_t n)
{
    return word.size() < n ? std::string() : word.substr(word.size() - n);
}

// Whether a word (not the last of its line) ends a sentence by its ending; next
// is the word after it.
bool endsSentence(const std::string& word, const std::string& next)
{
    std::string h = lastBytes(word, 2);
    std::string l = lastBytes(word, 4);
    if (h == kYeo) {
        for (const char* ending : kYeoEndings)
            if (l == ending) return true;
        return false;
    }
    return h == kYo || l == kNida || h == kJyo || (h == kKka && next != kYo);
}

// The sentences of the text, each started with prefix and holding every word
// followed by one blank; sentences never span lines.
std::vector<std::string> splitSentences(const char* text, const char* prefix)
{
    std::vector<std::string> sentences;
    std::vector<std::string> lines;
    std::vector<std::string> words;
    CUtil::tokenize(text, lines, "\r\n");
    for (const std::string& line : lines) {
        words.clear();
        CUtil::tokenize(line.c_str(), words, " \t\r\n");
        std::string sentence = prefix;
        for (size_t i = 0; i < words.size(); ++i) {
            sentence += words[i];
            sentence += ' ';
            bool last = i + 1 == words.size();
            if (last || sentence.size() > kMaxSentenceBytes || endsSentence(words[i], words[i + 1])) {
                sentences.push_back(sentence);
                sentence = prefix;
            }
        }
    }
    return sentences;
}

}  // namespace

std::string Clat2cn::do_sp_ret_unsegment(const char* text)
{
    std::string out;
    for (std::string& sentence : splitSentences(text, "<s> ")) {
        sentence += "</s>";
        std::string tags = tagger.tagging(sentence).first;
        std::string chunks = chunker.chunking(tags).first;
        out += sent_recovery_chunking(sentence, chunks);
        out += '\n';
    }
    return out;
}

std::string Clat2cn::do_sp_ret_sentence_segment(const char* text)
{
    std::string out;
    for (const std::string& sentence : splitSentences(text, "")) {
        out += sentence;
        out += '\n';
    }
    return out;
}

std::string Clat2cn::sent_recovery_chunking(std::string& sentence, std::string& chunkLabels)
{
    std::vector<std::string> words;
    std::vector<std::string> labels;
    tokenize(sentence.c_str(), words, " \r\n");
    tokenize(chunkLabels.c_str(), labels, " \r\n");
    // Both lists hold "<s>", one entry per word and "</s>". Labels that do not
    // match the words (a model whose label names hold blanks, say) are not
    // trusted: every word then begins a chunk of its own.
    if (labels.size() != words.size()) labels.assign(words.size(), "B");
    int k = (int)words.size() - 2;

    std::string joined;
    for (int i = 1; i <= k; ++i) {
        joined = words[i];
        int chunkEnd = 0;
        for (int d = i + 1; d <= k && d < i + kMaxDictionaryWords; ++d) {
            joined += words[d];
            if (userDic.count(joined)) chunkEnd = d;
        }
        if (!chunkEnd) continue;
        labels[i] = "B";
        for (int d = i + 1; d < chunkEnd; ++d) labels[d] = "I";
        labels[chunkEnd] = "O";
    }

    std::string out;
    for (int i = 1; i <= k; ++i) {
        out += words[i];
        bool opens = labels[i][0] == 'B' || labels[i][0] == 'O';
        if (opens && i < k && labels[i + 1][0] == 'B') out += ' ';
    }
    return out;
}
