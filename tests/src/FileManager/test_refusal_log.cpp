#include "LogCapture.h"
#include "RefusalLog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Clock = RefusalLog::Clock;

// What happens at a time, in milliseconds from the start: a refusal, or a look whether a line is
// due; and the lines logged by it.
struct Step {
    int n_ms;
    bool b_refuse;
    std::vector<std::string> lines;
};

}  // namespace

// Callers retrying at once must not write a line each: the first refusal after a quiet spell is
// logged at once, the rest are counted and logged at most once a second, naming how many.
TEST(RefusalLog, FirstRefusalAtOnceTheRestCountedOnceASecond)
{
    const std::string one = "ThreadManager::work(7) no UDP port of 1-2 has been quiet for 2 s, the caller is refused\n";
    const std::string some = "ThreadManager::work(7) no UDP port of 1-2 has been quiet for 2 s, ";
    const Step kSteps[] = {
        {0, true, {one}},
        {100, true, {}},
        {200, true, {}},
        {999, true, {}},
        {999, false, {}},
        {1000, false, {some + "3 callers refused in 1.0 s\n"}},
        {1500, false, {}},
        // One caller within the second after a line is still counted, and named alone.
        {1600, true, {}},
        {2900, false, {one}},
        // After a quiet spell, at once again; a burst counted since its line, looked at late.
        {6000, true, {one}},
        {6001, true, {}},
        {6002, true, {}},
        {8500, false, {some + "2 callers refused in 2.5 s\n"}},
        {8600, false, {}},
    };
    LogCapture log;
    RefusalLog refusals(7, "no UDP port of 1-2 has been quiet for 2 s", ", the caller is refused");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(refusals.due(), Clock::time_point::max());
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.n_ms);
        Clock::time_point at = start + std::chrono::milliseconds(step.n_ms);
        log.clear();
        if (step.b_refuse)
            refusals.refuse(at);
        else
            refusals.flush(at);
        std::string text = log.text();
        std::string expected;
        for (const std::string& line : step.lines)
            expected += line;
        EXPECT_EQ(text.empty() ? "" : text.substr(text.find("] ") + 2), expected);
    }
    EXPECT_EQ(refusals.due(), Clock::time_point::max());
    refusals.refuse(start + std::chrono::seconds(10));
    refusals.refuse(start + std::chrono::seconds(10));
    EXPECT_EQ(refusals.due(), start + std::chrono::seconds(11));
}
