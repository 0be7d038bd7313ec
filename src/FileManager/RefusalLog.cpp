// Refused callers of one cause: a line at once after a quiet spell, then one line a second at
// most, each naming how many callers it covers.
#include "RefusalLog.h"

#include "Jov.h"

constexpr RefusalLog::Clock::duration RefusalLog::kInterval;

RefusalLog::RefusalLog(int in_tag, std::string in_cause, std::string in_one)
    : n_tag(in_tag), s_cause(std::move(in_cause)), s_one(std::move(in_one))
{
}

RefusalLog::~RefusalLog()
{
    if (n_counted > 0)
        write(Clock::now());
}

void RefusalLog::refuse(Clock::time_point now)
{
    ++n_counted;
    if (!b_written || now - t_written >= kInterval)
        write(now);
}

void RefusalLog::flush(Clock::time_point now)
{
    if (n_counted > 0 && now >= due())
        write(now);
}

RefusalLog::Clock::time_point RefusalLog::due() const
{
    return n_counted > 0 && b_written ? t_written + kInterval : Clock::time_point::max();
}

void RefusalLog::write(Clock::time_point now)
{
    std::string s_end = s_why.empty() ? "" : ": " + s_why;
    if (n_counted == 1)
        jovprintf(ERROR, "ThreadManager::work(%d) %s%s%s", n_tag, s_cause.c_str(), s_one.c_str(), s_end.c_str());
    else
        jovprintf(ERROR, "ThreadManager::work(%d) %s, %d callers refused in %.1f s%s", n_tag, s_cause.c_str(),
                  n_counted, std::chrono::duration<double>(now - t_written).count(), s_end.c_str());
    n_counted = 0;
    b_written = true;
    t_written = now;
}
