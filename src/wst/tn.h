// Text normaliser of the word-spacing tool: turns raw CP949 text into sentences of
// tokens, for plain text and for tweet, blog and news documents.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::string> token_list;

class CTN {
public:
    CTN();

    // Normalises one sentence into tokens (cleared first); false, with the list
    // untouched, when the sentence holds numeric character references.
    bool do_tn(const char* sentence, token_list& tokens) const;
    void remove_sym_seq(std::string& s) const;
    // Appends the token lists of the accepted sentences of one document.
    void do_tn_normal(const char* document, std::vector<token_list>& sentences, FILE* log) const;

    // Normalises each line with do_tn into the sentences; a line too long or
    // rejected is written to the log with the given format and skipped.
    void do_tn_lines(const std::vector<std::string>& lines, std::vector<token_list>& sentences, FILE* log,
                     const char* longFormat, const char* rejectFormat) const;

    void json_parsing(const char* document, std::vector<std::pair<std::string, std::string>>& pairs) const;
    // Appends the section, title, content and text values, one per line; true
    // when the document has a "section" key.
    bool news_json_parsing(const char* document, std::string& text) const;
    void do_tn_km_blog(const char* document, std::vector<token_list>& sentences, FILE* log) const;
    void do_tn_km_tweet(const char* document, std::vector<token_list>& sentences) const;

    std::vector<std::string> strip_strings;
    std::vector<std::string> strip_entities;
    std::map<std::string, bool> drop_words;
    std::map<std::string, bool> sentence_ends;
};

// Unescapes \n, \r and \t in a document text, breaks lines at full stops after
// high bytes or blanks, and appends the non-empty lines.
void unescape_into_lines(std::string text, std::vector<std::string>& lines);
