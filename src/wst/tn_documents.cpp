#include <cstring>
#include <set>

#include "tn.h"
#include "wst_util.h"

namespace {

bool isQuoted(const std::string& token)
{
    return !token.empty() && token.front() == '"' && token.back() == '"';
}

}  // namespace

void unescape_into_lines(std::string b, std::vector<std::string>& lines)
{
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        unsigned char c = b[i];
        char d = b[i + 1];
        if (c == '\\' && d == 'n') {
            b[i] = '\n';
            b[i + 1] = ' ';
        } else if (c == '\\' && (d == 'r' || d == 't')) {
            b[i] = '\t';
            b[i + 1] = ' ';
        } else if ((isHighByte(c) || c == ' ') && d == '.') {
            b[i + 1] = '\n';
        }
    }
    CUtil::tokenize(b.c_str(), lines, "\n");
}

void CTN::json_parsing(const char* document, std::vector<std::pair<std::string, std::string>>& pairs) const
{
    std::vector<std::string> tokens;
    CUtil::tokenize(document, tokens, " {}\t\r\n");
    std::string key, value;
    auto flush = [&]() {
        if (key.empty()) return;
        pairs.emplace_back(key, value);
        value.clear();
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (isQuoted(token)) {
            if (i + 1 < tokens.size() && tokens[i + 1] == ":") {
                flush();
                key = token;
                ++i;
            }
        } else if (token.front() == '"' && token.back() == ':') {
            flush();
            key = token.substr(0, token.size() - 1);
        } else {
            value += token;
            value += ' ';
        }
    }
    flush();
}

bool CTN::news_json_parsing(const char* document, std::string& text) const
{
    std::vector<std::pair<std::string, std::string>> pairs;
    json_parsing(document, pairs);
    size_t section = 100000;
    std::vector<size_t> listed;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string& key = pairs[i].first;
        if (key == "\"section\"") section = i;
        else if (key == "\"title\"" || key == "\"content\"" || key == "\"text\"") listed.push_back(i);
    }
    bool hasSection = section != 100000;
    if (hasSection) text += pairs[section].second + "\n";
    for (size_t i : listed) text += pairs[i].second + "\n";
    return hasSection;
}

void CTN::do_tn_km_blog(const char* document, std::vector<token_list>& sentences, FILE* log) const
{
    std::vector<std::string> tokens;
    CUtil::tokenize(document, tokens, " {:,");
    if (tokens.empty() || tokens[0] != "\"url\"") return;
    size_t j = 0;
    while (j < tokens.size() && tokens[j] != "\"title\"") ++j;
    if (j == tokens.size()) return;

    std::string gathered;
    std::set<std::string> distinct;
    size_t k = j + 1;
    for (; k < tokens.size() && tokens[k] != "\"ctime\""; ++k) {
        if (tokens[k] == "\"content\"") {
            gathered += '\n';
        } else {
            gathered += tokens[k];
            gathered += ' ';
            distinct.insert(tokens[k]);
        }
    }
    if ((float)distinct.size() / (float)(k - j) < 0.1f) return;

    std::vector<std::string> lines;
    unescape_into_lines(gathered, lines);
    do_tn_lines(lines, sentences, log, "~LONGSENT: %s\n", "~EUCKR: %s\n");
}

void CTN::do_tn_km_tweet(const char* document, std::vector<token_list>& sentences) const
{
    std::vector<std::pair<std::string, std::string>> pairs;
    json_parsing(document, pairs);
    const std::string* text = nullptr;
    for (const auto& pair : pairs)
        if (pair.first == "\"text\"") text = &pair.second;
    if (!text || text->empty()) return;

    std::vector<std::string> lines;
    unescape_into_lines(*text, lines);
    for (const std::string& line : lines) {
        std::vector<std::string> pieces;
        CUtil::tokenize(line.c_str(), pieces, " {:,\"");
        std::string kept;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string& piece = pieces[i];
            if (piece[0] == '@' || piece[0] == '#' || piece == "RT" || piece == "(cont)") continue;
            if (piece.find("http") != std::string::npos) {
                ++i;
                continue;
            }
            kept += piece;
            kept += ' ';
        }
        token_list sentence;
        if (!kept.empty() && do_tn(kept.c_str(), sentence)) sentences.push_back(std::move(sentence));
    }
}
