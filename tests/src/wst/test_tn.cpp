// Text normaliser: sentences to tokens from a table of cases, documents to
// sentences, and the tweet, blog and news readers.
#include <gtest/gtest.h>

#include <cstdio>

#include "tn.h"
#include "wst_test_support.h"

namespace {

const char kRejected[] = "<rejected>";

std::string tokensOf(const CTN& tn, const std::string& sentence)
{
    token_list tokens = {"untouched"};
    if (!tn.do_tn(sentence.c_str(), tokens)) return tokens == token_list{"untouched"} ? kRejected : "<changed>";
    std::string joined;
    for (const std::string& t : tokens) joined += (joined.empty() ? "" : "|") + t;
    return joined;
}

// Runs f with a temporary log stream and returns what it wrote.
template <class F>
std::string captureLog(F f)
{
    FILE* log = tmpfile();
    f(log);
    std::string text(ftell(log), '\0');
    rewind(log);
    size_t got = fread(&text[0], 1, text.size(), log);
    text.resize(got);
    fclose(log);
    return text;
}

std::vector<size_t> sentenceSizes(const std::vector<token_list>& sentences)
{
    std::vector<size_t> sizes;
    for (const token_list& s : sentences) sizes.push_back(s.size());
    return sizes;
}

}  // namespace

TEST(TextNormaliser, SentencesToTokens)
{
    using namespace kw;
    CTN tn;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"~!@ ,; ", ""},
        {"3.14", "3.14"},
        {"U.S.A", "U|S|A"},
        {"A++", "A++"},
        {"$100 50% %50", "$100|50%|50"},
        {"& +", ""},
        {"a.b. 1.5.", "a|b|1.5"},
        {hanguk + "ABC", hanguk + "|ABC"},
        {"ABC" + hanguk, "ABC" + hanguk},
        {hanguk + "3" + ga, hanguk + "|3" + ga},
        {"<b>" + hanguk + "</b>", hanguk},
        {"3 < 5 > 2", "3|5|2"},
        {"a > b < c", "a|b|c"},
        {"it&#39;s", kRejected},
        {"&#x41 no semicolon", "x41|no|semicolon"},
        {"&#65279;" + ga + na, ga + na},
        {"(\xc1\xd6)" + hoesa, hoesa},
        {ga + " &nbsp; " + na + " &amp;&amp;", ga + "|" + na},
        {ga + " &nbsp " + na, ga + "|" + na},
        {"a&am&amp;p;b &&lt;lt;", "ab"},
        {"RT xD rt br", "rt"},
        {kkeut + "...", kkeut},
        {ga + hanja + na + jamo + da, ga + na + da},
        {ga + "-" + na + "(" + da + ")", ga + "|" + na + "|" + da},
        {ga + "!!" + na, ga + "|" + na},
        {ga + "." + na, ga + "|" + na},
        {ga + "&" + na, ga + "&" + na},
        {std::string(1024, 'a') + " " + ga, ga},
        {std::string(1023, 'a'), std::string(1023, 'a')},
        {"\xb0", ""},  // a lone high byte is a one-byte piece without letters
    };
    for (const auto& [sentence, expected] : cases) EXPECT_EQ(tokensOf(tn, sentence), expected) << sentence;
}

TEST(TextNormaliser, DocumentsToSentences)
{
    CTN tn;
    std::vector<token_list> sentences;
    std::string twenty, ten;
    for (int i = 0; i < 20; ++i) twenty += kw::ga + " ";
    for (int i = 0; i < 10; ++i) ten += kw::ga + " ";
    EXPECT_EQ(captureLog([&](FILE* log) { tn.do_tn_normal(twenty.c_str(), sentences, log); }), "");
    EXPECT_TRUE(sentences.empty());  // one distinct word in twenty
    tn.do_tn_normal(ten.c_str(), sentences, stderr);
    EXPECT_EQ(sentenceSizes(sentences), std::vector<size_t>{10});

    // Words of four syllables ending in "da" and a blank, nine bytes each: 150 bytes
    // stay one sentence; at 151 the breaks fall after the 4th, 8th, 12th and 16th word.
    std::string word = kw::ga + kw::ga + kw::ga + kw::da;
    std::string document;
    for (int i = 0; i < 16; ++i) document += word + " ";
    document += kw::ga + kw::ga + kw::ga;
    ASSERT_EQ(document.size(), 150u);
    sentences.clear();
    tn.do_tn_normal(document.c_str(), sentences, stderr);
    EXPECT_EQ(sentenceSizes(sentences), std::vector<size_t>{17});
    sentences.clear();
    tn.do_tn_normal((document + "a").c_str(), sentences, stderr);
    EXPECT_EQ(sentenceSizes(sentences), (std::vector<size_t>{4, 4, 4, 4, 2}));

    // Comma-blank breaks after more than 50 bytes, a plain blank after more than 200.
    std::string commas;
    for (int i = 10; i < 40; ++i) commas += "ab" + std::to_string(i) + ", ";
    sentences.clear();
    tn.do_tn_normal(commas.c_str(), sentences, stderr);
    EXPECT_EQ(sentenceSizes(sentences), (std::vector<size_t>{9, 9, 9, 3}));
    std::string blanks;
    for (int i = 0; i < 60; ++i) blanks += "w" + std::to_string(i) + " ";
    sentences.clear();
    tn.do_tn_normal(blanks.c_str(), sentences, stderr);
    EXPECT_EQ(sentences.size(), 2u);

    sentences.clear();
    std::string log = captureLog([&](FILE* f) {
        tn.do_tn_normal((std::string(1100, 'a') + "\n" + "it&#39;s\n   \n\n" + kw::ga).c_str(), sentences, f);
    });
    EXPECT_EQ(log, "~LONGSENT: " + std::string(1100, 'a') + "\n\n~do_tn_normal - EUCKR: it&#39;s\n");
    EXPECT_EQ(sentenceSizes(sentences), (std::vector<size_t>{0, 1}));  // the blank line gives an empty sentence
}

TEST(TextNormaliser, JsonPairs)
{
    CTN tn;
    typedef std::vector<std::pair<std::string, std::string>> Pairs;
    const std::pair<const char*, Pairs> cases[] = {
        {"{\"title\": \"Hello world\", \"lang\": \"ko\"}",
         {{"\"title\"", "\"Hello world\", "}, {"\"lang\"", ""}}},
        {"{\"a\" : x y}", {{"\"a\"", "x y "}}},
        {"x y", {}},
        {"x \"k\": y", {{"\"k\"", "x y "}}},
        {"{\"outer\": {\"inner\": 1}}", {{"\"outer\"", ""}, {"\"inner\"", "1 "}}},
    };
    for (const auto& [document, expected] : cases) {
        Pairs pairs;
        tn.json_parsing(document, pairs);
        EXPECT_EQ(pairs, expected) << document;
    }
    std::string text;
    EXPECT_FALSE(tn.news_json_parsing("{\"title\": t1 \"content\": c1 \"x\": y}", text));
    EXPECT_EQ(text, "t1 \nc1 \n");
    text.clear();
    EXPECT_TRUE(tn.news_json_parsing("{\"title\": t1 \"section\": s1}", text));
    EXPECT_EQ(text, "s1 \nt1 \n");
}

TEST(TextNormaliser, TweetsAndBlogs)
{
    using namespace kw;
    CTN tn;
    std::vector<std::string> lines;
    unescape_into_lines(ga + "." + na + "\\n" + da + " 3.5", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{ga, na, " " + da + " 3.5"}));

    std::vector<token_list> sentences;
    tn.do_tn_km_tweet(("{\"text\": \"RT @user " + ga + " " + na + " #tag http://t.co/x\"}").c_str(), sentences);
    EXPECT_EQ(sentences, (std::vector<token_list>{{ga, na}}));
    sentences.clear();
    tn.do_tn_km_tweet("{\"text\": \"word\"}", sentences);
    EXPECT_TRUE(sentences.empty());

    std::string blog = "{\"url\": u \"title\": " + ga + " " + na + " \"content\": " + da + "." + hanguk +
                       " \"ctime\": 1}";
    std::string log = captureLog([&](FILE* f) { tn.do_tn_km_blog(blog.c_str(), sentences, f); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(sentences, (std::vector<token_list>{{ga, na}, {da}, {hanguk}}));
    sentences.clear();
    tn.do_tn_km_blog(("{\"title\": " + ga + "}").c_str(), sentences, stderr);
    EXPECT_TRUE(sentences.empty());
}
