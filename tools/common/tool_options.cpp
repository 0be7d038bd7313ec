// Option values of the developer tools: numbers read whole and in range, and the one-line refusals
// that name the option and the value.
#include "tool_options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// strtod and strtoll skip leading blanks; the tools take a value only when all of it is the number.
bool startsWithBlank(const std::string& text)
{
    return !text.empty() && std::isspace(static_cast<unsigned char>(text[0]));
}

std::string shown(double bound)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", bound);
    return text;
}

}  // namespace

bool NumberRange::holds(double value) const
{
    return (openBelow_ ? value > lowest_ : value >= lowest_) && (openAbove_ ? value < highest_ : value <= highest_);
}

std::string NumberRange::describe() const
{
    bool low = std::isfinite(lowest_), high = std::isfinite(highest_);
    std::string text = std::string("a ") + noun_;
    if (low && high && !openBelow_)
        return text + " from " + shown(lowest_) + (openAbove_ ? " up to below " : " to ") + shown(highest_);
    if (low)
        text += (openBelow_ ? " above " : " of at least ") + shown(lowest_);
    if (high)
        text += std::string(low ? " and" : "") + (openAbove_ ? " below " : " of at most ") + shown(highest_);
    return text;
}

bool readNumber(const std::string& text, const NumberRange& range, double* value)
{
    if (text.empty() || startsWithBlank(text))
        return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(v) || !range.holds(v))
        return false;
    *value = v;
    return true;
}

bool readWhole(const std::string& text, long long lowest, long long highest, long long* value)
{
    if (text.empty() || startsWithBlank(text))
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < lowest || v > highest)
        return false;
    *value = v;
    return true;
}

std::string describeWhole(long long lowest, long long highest)
{
    if (highest == kNoHighest)
        return "a whole number of at least " + std::to_string(lowest);
    return "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
}

bool refuseOptionValue(const char* tool, const std::string& key, const std::string& text, const std::string& what)
{
    std::fprintf(stderr, "%s: %s %s is not %s\n", tool, key.c_str(), text.c_str(), what.c_str());
    return false;
}

const char* optionValue(const char* tool, int argc, char** argv, int* at)
{
    if (*at + 1 < argc)
        return argv[++*at];
    std::fprintf(stderr, "%s: %s needs a value\n", tool, argv[*at]);
    return nullptr;
}
