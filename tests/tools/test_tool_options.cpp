// The option values every developer tool reads: which texts are taken as numbers in a range, how a
// range is worded in a refusal, and the one line a refused value or a missing value prints.
#include "tool_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

TEST(ToolOptions, ANumberIsTakenOnlyWhenAllOfTheTextIsOneFiniteNumberInRange)
{
    struct Case {
        const char* what;
        std::string text;
        NumberRange range;
        bool taken;
        double value;
    };
    const NumberRange any;
    const Case cases[] = {
        {"a decimal fraction", "2.5", any, true, 2.5},
        {"a negative number", "-3", any, true, -3},
        {"an exponent", "1e3", any, true, 1000},
        {"empty", "", any, false, 0},
        {"trailing junk", "0.1x", any, false, 0},
        {"a percent sign", "3%", any, false, 0},
        {"a leading blank", " 1", any, false, 0},
        {"a trailing blank", "1 ", any, false, 0},
        {"two numbers", "1:2", any, false, 0},
        {"not a number", "nan", any, false, 0},
        {"infinity", "inf", any, false, 0},
        {"minus infinity", "-infinity", any, false, 0},
        {"too large for a double", "1e400", any, false, 0},
        {"the lowest of a closed range", "0", NumberRange().from(0).to(1), true, 0},
        {"the highest of a closed range", "1", NumberRange().from(0).to(1), true, 1},
        {"above a closed range", "1.5", NumberRange().from(0).to(1), false, 0},
        {"negative where the range starts at 0", "-0.5", NumberRange().from(0), false, 0},
        {"the lowest of an open end", "0", NumberRange().above(0), false, 0},
        {"just above an open end", "1e-300", NumberRange().above(0), true, 1e-300},
        {"the highest of an open end", "1", NumberRange().from(0).below(1), false, 0},
        {"just below an open end", "0.999", NumberRange().from(0).below(1), true, 0.999},
    };
    for (const Case& c : cases) {
        double value = -7;
        EXPECT_EQ(readNumber(c.text, c.range, &value), c.taken) << c.what;
        EXPECT_EQ(value, c.taken ? c.value : -7) << c.what << ": a refused text leaves the value as it was";
    }
}

TEST(ToolOptions, AWholeNumberIsTakenOnlyWhenAllOfTheTextIsDecimalDigitsInRange)
{
    struct Case {
        const char* what;
        std::string text;
        long long lowest, highest;
        bool taken;
        long long value;
    };
    const Case cases[] = {
        {"a number in range", "42", 0, 100, true, 42},
        {"the lowest", "0", 0, 100, true, 0},
        {"the highest", "100", 0, 100, true, 100},
        {"above the highest", "101", 0, 100, false, 0},
        {"negative where not allowed", "-1", 0, 100, false, 0},
        {"negative where allowed", "-5", -10, 10, true, -5},
        {"empty", "", 0, 100, false, 0},
        {"trailing junk", "12x", 0, 100, false, 0},
        {"a fraction", "1.5", 0, 100, false, 0},
        {"an exponent", "1e2", 0, 1000, false, 0},
        {"hexadecimal", "0x10", 0, 100, false, 0},
        {"a leading blank", " 7", 0, 100, false, 0},
        {"the largest seed", "4294967295", 0, 4294967295, true, 4294967295},
        {"one above the largest seed", "4294967296", 0, 4294967295, false, 0},
        {"the largest with no highest", "9223372036854775807", 0, kNoHighest, true, kNoHighest},
        {"overflow", "9223372036854775808", 0, kNoHighest, false, 0},
        {"negative overflow", "-9223372036854775809", INT64_MIN, 0, false, 0},
    };
    for (const Case& c : cases) {
        long long value = -7;
        EXPECT_EQ(readWhole(c.text, c.lowest, c.highest, &value), c.taken) << c.what;
        EXPECT_EQ(value, c.taken ? c.value : -7) << c.what << ": a refused text leaves the value as it was";
    }
}

TEST(ToolOptions, ARangeIsWordedByItsEnds)
{
    struct Case {
        NumberRange range;
        const char* words;
    };
    const Case cases[] = {
        {NumberRange(), "a number"},
        {NumberRange().from(0).to(100), "a number from 0 to 100"},
        {NumberRange().from(0.5).to(2), "a number from 0.5 to 2"},
        {NumberRange().from(0).below(1), "a number from 0 up to below 1"},
        {NumberRange().from(1), "a number of at least 1"},
        {NumberRange().above(0), "a number above 0"},
        {NumberRange().above(0).to(5), "a number above 0 and of at most 5"},
        {NumberRange().above(0).below(5), "a number above 0 and below 5"},
        {NumberRange().to(5), "a number of at most 5"},
        {NumberRange().below(5), "a number below 5"},
        {NumberRange().from(0).to(1).called("share"), "a share from 0 to 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.range.describe(), c.words);
    EXPECT_EQ(describeWhole(1, 1000000), "a whole number from 1 to 1000000");
    EXPECT_EQ(describeWhole(0, 4294967295), "a whole number from 0 to 4294967295");
    EXPECT_EQ(describeWhole(1, kNoHighest), "a whole number of at least 1");
}

// The refusal is the one line a script matches: tool, option, value and what the value must be.
TEST(ToolOptions, ARefusedValueIsNamedOnOneLineAndLeavesTheOptionAsItWas)
{
    struct Case {
        const char* what;
        std::function<bool()> read;
        const char* line;
    };
    int whole = 7;
    float rate = 7;
    double share = 7;
    const Case cases[] = {
        {"whole", [&] { return wholeOption("tool", "--batch", "0", 1, 1000000, &whole); },
         "tool: --batch 0 is not a whole number from 1 to 1000000\n"},
        {"whole without a highest", [&] { return wholeOption("tool", "--count", "3x", 1, kNoHighest, &whole); },
         "tool: --count 3x is not a whole number of at least 1\n"},
        {"number", [&] { return numberOption("tool", "--rate", "-1", NumberRange().above(0), &rate); },
         "tool: --rate -1 is not a number above 0\n"},
        {"a double too large for a float",
         [&] { return numberOption("tool", "--rate", "1e39", NumberRange().above(0), &rate); },
         "tool: --rate 1e39 is not a number above 0\n"},
        {"named numbers",
         [&] { return numberOption("tool", "--g711", "1.5", NumberRange().from(0).to(1).called("share"), &share); },
         "tool: --g711 1.5 is not a share from 0 to 1\n"},
        // The range holds for the value the option keeps, not for the double that was read.
        {"above an open end, but 0 as a float",
         [&] { return numberOption("tool", "--rate", "1e-50", NumberRange().above(0), &rate); },
         "tool: --rate 1e-50 is not a number above 0\n"},
        {"below an open end, but 1 as a float",
         [&] { return numberOption("tool", "--momentum", "0.99999999999", NumberRange().from(0).below(1), &rate); },
         "tool: --momentum 0.99999999999 is not a number from 0 up to below 1\n"},
        {"a whole number an int cannot hold",
         [&] { return wholeOption("tool", "--count", "4294967297", 1, kNoHighest, &whole); },
         "tool: --count 4294967297 is not a whole number of at least 1\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.read()) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
    }
    EXPECT_EQ(whole, 7);
    EXPECT_EQ(rate, 7);
    EXPECT_EQ(share, 7);
    EXPECT_TRUE(numberOption("tool", "--rate", "1e38", NumberRange().above(0), &rate));
    EXPECT_EQ(rate, 1e38f);
    EXPECT_TRUE(numberOption("tool", "--rate", "1e-50", NumberRange().above(0), &share));
    EXPECT_EQ(share, 1e-50);
    EXPECT_TRUE(wholeOption("tool", "--batch", "256", 1, 1000000, &whole));
    EXPECT_EQ(whole, 256);
}

TEST(ToolOptions, AnOptionTakesTheArgumentAfterItAndTheLastOneIsRefused)
{
    char tool[] = "tool", seed[] = "--seed", five[] = "5", out[] = "--out";
    char* argv[] = {tool, seed, five, out};
    int at = 1;
    EXPECT_STREQ(optionValue("tool", 4, argv, &at), "5");
    EXPECT_EQ(at, 2);
    at = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(optionValue("tool", 4, argv, &at), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tool: --out needs a value\n");
    EXPECT_EQ(at, 3);
}

// Every pair in order up to the first the tool refuses; a key that ends the arguments is refused.
TEST(ToolOptions, OptionPairsAreTakenInOrderUntilOneIsRefused)
{
    char tool[] = "tool", a[] = "--a", one[] = "1", b[] = "--b", two[] = "2", c[] = "--c";
    char* argv[] = {tool, a, one, b, two, c};
    std::string taken;
    auto take = [&](const std::string& key, const std::string& value) {
        taken += key + "=" + value + " ";
        return key != "--b";
    };
    EXPECT_TRUE(takeOptions("tool", 3, argv, 1, take));
    EXPECT_EQ(taken, "--a=1 ");
    taken.clear();
    EXPECT_FALSE(takeOptions("tool", 6, argv, 1, take));
    EXPECT_EQ(taken, "--a=1 --b=2 ");
    taken.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(takeOptions("tool", 6, argv, 3, take));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(taken, "--b=2 ");
    char* odd[] = {tool, a, one, c};
    taken.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(takeOptions("tool", 4, odd, 1, take));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tool: --c needs a value\n");
    EXPECT_EQ(taken, "--a=1 ");
}

}  // namespace
