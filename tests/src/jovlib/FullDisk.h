// A log that writes on a disk that is always full: its day files linked to /dev/full.
#pragma once

#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Links today's and tomorrow's file (should a test run over midnight) of the log of the given
// name under root + "log/" to /dev/full; returns the names of the links.
inline std::vector<std::string> fullDiskLogFiles(const std::string& root, const std::string& name)
{
    mkdir((root + "log").c_str(), 0700);
    std::vector<std::string> files;
    time_t now = time(nullptr);
    for (time_t t : {now, now + 86400}) {
        char day[16];
        struct tm local;
        strftime(day, sizeof(day), "%Y%m%d", localtime_r(&t, &local));
        files.push_back(root + "log/" + name + "." + day + ".log");
        EXPECT_EQ(symlink("/dev/full", files.back().c_str()), 0) << files.back();
    }
    return files;
}
