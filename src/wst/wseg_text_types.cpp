#include "wseg.h"

namespace {

const char kWordSeparators[] = " \r\n\t";
constexpr int kBlanksPerChunk = 400;
constexpr size_t kMaxTaggedWordBytes = 29;

bool startsWith(const std::string& s, char c) { return !s.empty() && s[0] == c; }

}  // namespace

void CWSeg_win::parameter_setting_add()
{
    std::string eval = opt->get_sp("eval_type");
    eval_type = eval == "1h" ? 101 : eval == "ah" ? 102 : 100;
    static const char* const kTypes[] = {"normal", "km_tweet", "km_blog", "km_news", "ws2e", "ws2p", "ws2c", "tn"};
    std::string type = opt->get_sp("text_type");
    for (uint32_t t = 0; t < sizeof kTypes / sizeof kTypes[0]; ++t)
        if (type == kTypes[t]) {
            text_type = t;
            return;
        }
    fprintf(stderr, "text type error!\n");
    exitSetupFault();
}

void CWSeg_win::space_sentences(std::vector<token_list>& sentences, char* line)
{
    for (token_list& sentence : sentences) do_word_segment_4_sent(line, sentence);
}

void CWSeg_win::fsp_do_word_segment(char* line)
{
    std::vector<token_list> sentences;
    switch (text_type) {
    case 0:
        tn.do_tn_normal(line, sentences, log_fp);
        space_sentences(sentences, line);
        return;
    case 1:
        tn.do_tn_km_tweet(line, sentences);
        space_sentences(sentences, line);
        return;
    case 2:
        tn.do_tn_km_blog(line, sentences, log_fp);
        space_sentences(sentences, line);
        fprintf(out_fp, "\n");
        return;
    case 3: do_news(line); return;
    case 4:
    case 5:
    case 6: do_chunks(line); return;
    case 7:
        tn.do_tn_normal(line, sentences, log_fp);
        for (const token_list& sentence : sentences) {
            for (const std::string& token : sentence) fprintf(out_fp, "%s ", token.c_str());
            fprintf(out_fp, "\n");
        }
        return;
    default:
        printf("not input type!\n");
        exitSetupFault();
    }
}

void CWSeg_win::do_news(char* line)
{
    std::string text;
    bool hasSection = tn.news_json_parsing(line, text);
    std::vector<std::string> pieces;
    unescape_into_lines(text, pieces);
    std::vector<token_list> sentences;
    tn.do_tn_lines(pieces, sentences, log_fp, "~LONGSENT: %s\n", "~EUCKR: %s\n");
    if (sentences.empty()) return;
    size_t first = 0;
    // A section line is the first sentence's first token; a section without any
    // token is written as an empty heading.
    if (hasSection) {
        fprintf(out_fp, "@@ %s\n", sentences[0].empty() ? "" : sentences[0][0].c_str());
        first = 1;
    }
    for (size_t i = first; i < sentences.size(); ++i) do_word_segment_4_sent(line, sentences[i]);
    fprintf(out_fp, "..\n\n");
}

void CWSeg_win::do_chunks(const char* line)
{
    std::string rest = line;
    if (rest.size() < 2) return;
    std::vector<std::string> chunks;
    std::string copy;
    int blanks = 1;
    for (char c : rest) {
        copy += c;
        if (c == ' ' && ++blanks == kBlanksPerChunk) {
            chunks.push_back(copy);
            copy.clear();
            blanks = 1;
        }
    }
    if (chunks.empty())
        chunks.push_back(rest);
    else if (!copy.empty())
        chunks.push_back(copy);
    for (const std::string& chunk : chunks) {
        if (text_type == 4) sent_recovery_func_ws2e(chunk.c_str());
        else if (text_type == 5) sent_recovery_func_ws2p(chunk.c_str());
        else sent_recovery_func_ws2c(chunk.c_str());
    }
    fprintf(out_fp, "\n");
}

void CWSeg_win::sent_recovery_func_ws2e(const char* text)
{
    std::string e = std::string("<s> ") + text + " </s>";
    std::string chunkInput = "<s> " + tagger_ptr->tagging_scored(e).first + " </s>";
    std::string chunkLabels = chunker_ptr->chunking(chunkInput).first;
    std::vector<std::string> words, labels;
    tokenize(e, words, " \r\n");
    tokenize(chunkLabels, labels, " \r\n");
    std::string result;
    // Labels that the models could not give (too many items) leave the words unspaced.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        result += words[i];
        if (i + 1 < labels.size() && (startsWith(labels[i], 'B') || startsWith(labels[i], 'O')) &&
            startsWith(labels[i + 1], 'B'))
            result += ' ';
    }
    fprintf(out_fp, "%s ", result.c_str());
}

void CWSeg_win::sent_recovery_func_ws2c(const char* text)
{
    std::vector<std::string> words;
    tokenize(text, words, kWordSeparators);
    std::string e = "<s> ";
    for (const std::string& w : words)
        if (w.size() <= kMaxTaggedWordBytes) e += w + " ";
    e += "</s>";
    std::vector<std::string> labels;
    tokenize(tagger_ptr->tagging_scored(e).first, labels, kWordSeparators);
    if (labels.empty()) return;
    fprintf(out_fp, "%s", pp.wst_post_process(e.c_str(), labels).c_str());
    fflush(out_fp);
}

void CWSeg_win::sent_recovery_func_ws2p(const char* text)
{
    std::string e = std::string("<s> ") + text + " </s>";
    std::string labelled = "<s> " + tagger_ptr->tagging_scored(e).first + " </s>";
    std::vector<std::string> words, labels;
    tokenize(e, words, kWordSeparators);
    tokenize(labelled, labels, kWordSeparators);
    for (size_t i = 1; i + 1 < words.size(); ++i)
        fprintf(out_fp, "%s/%s ", words[i].c_str(), i < labels.size() ? labels[i].c_str() : "");
}
