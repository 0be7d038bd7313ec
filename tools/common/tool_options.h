// Option values of the developer tools: a value that is not a number in the option's range, or an
// option given without its value, is refused with one line naming the tool, the option and the value.
#pragma once

#include <cmath>
#include <limits>
#include <string>

// The numbers an option takes: from lowest to highest, an end marked open left out and an
// infinite end no bound. The noun names them in a refusal: "a share from 0 to 1".
class NumberRange {
public:
    NumberRange& from(double lowest) { return lowestEnd(lowest, false); }
    NumberRange& above(double lowest) { return lowestEnd(lowest, true); }
    NumberRange& to(double highest) { return highestEnd(highest, false); }
    NumberRange& below(double highest) { return highestEnd(highest, true); }
    NumberRange& called(const char* noun)
    {
        noun_ = noun;
        return *this;
    }
    bool holds(double value) const;
    std::string describe() const;

private:
    NumberRange& lowestEnd(double lowest, bool open)
    {
        lowest_ = lowest;
        openBelow_ = open;
        return *this;
    }
    NumberRange& highestEnd(double highest, bool open)
    {
        highest_ = highest;
        openAbove_ = open;
        return *this;
    }

    double lowest_ = -std::numeric_limits<double>::infinity();
    double highest_ = std::numeric_limits<double>::infinity();
    bool openBelow_ = false, openAbove_ = false;
    const char* noun_ = "number";
};

// True when the whole of text is one finite number in range, which goes to value.
bool readNumber(const std::string& text, const NumberRange& range, double* value);

// A highest whole number that is no bound.
const long long kNoHighest = std::numeric_limits<long long>::max();

// True when the whole of text is a whole decimal number from lowest to highest, which goes to value.
bool readWhole(const std::string& text, long long lowest, long long highest, long long* value);

// "a whole number from 1 to 1000000", or "a whole number of at least 1" when highest is kNoHighest.
std::string describeWhole(long long lowest, long long highest);

// False after the line "TOOL: KEY TEXT is not WHAT" on the error stream.
bool refuseOptionValue(const char* tool, const std::string& key, const std::string& text, const std::string& what);

// The value of option key as readNumber takes it; false after one line naming the option and the
// value. The range holds for the value as the option's type keeps it: 1e-50 is 0 as a float, and
// 0.99999999999 is 1.
template <typename Real>
bool numberOption(const char* tool, const std::string& key, const std::string& text, const NumberRange& range,
                  Real* value)
{
    double v = 0;
    bool taken = readNumber(text, range, &v);
    Real kept = static_cast<Real>(v);
    if (!taken || !std::isfinite(kept) || !range.holds(kept))
        return refuseOptionValue(tool, key, text, range.describe());
    *value = kept;
    return true;
}

// The value of option key as readWhole takes it; false after one line naming the option and the value.
// A number the option's type cannot hold is refused too.
template <typename Whole>
bool wholeOption(const char* tool, const std::string& key, const std::string& text, long long lowest,
                 long long highest, Whole* value)
{
    long long v = 0;
    if (!readWhole(text, lowest, highest, &v) || static_cast<long long>(static_cast<Whole>(v)) != v)
        return refuseOptionValue(tool, key, text, describeWhole(lowest, highest));
    *value = static_cast<Whole>(v);
    return true;
}

// The argument after the option at argv[*at], *at moved onto it; null after the line
// "TOOL: KEY needs a value" when the option is the last argument.
const char* optionValue(const char* tool, int argc, char** argv, int* at);

// Hands each KEY VALUE pair of argv, from argv[first] on, to take(key, value), which returns false
// after refusing it; false then, or after "TOOL: KEY needs a value" for a key that ends argv.
template <typename Take>
bool takeOptions(const char* tool, int argc, char** argv, int first, Take take)
{
    for (int i = first; i < argc; ++i) {
        std::string key = argv[i];
        const char* value = optionValue(tool, argc, argv, &i);
        if (value == nullptr || !take(key, std::string(value)))
            return false;
    }
    return true;
}
