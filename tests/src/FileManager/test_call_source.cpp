#include "CallSource.h"
#include "LogCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const long long kMs = 1000000LL;

sockaddr_in source(const char* s_addr, int n_port)
{
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(s_addr);
    from.sin_port = htons(static_cast<uint16_t>(n_port));
    return from;
}

// A datagram of a source at a time: its port (on the caller's address 10.0.0.1, or 10.0.0.2
// for a negative port), when it came, and what the call must make of it.
struct Datagram {
    int n_port;
    long long n_ms;
    CallSource::Verdict verdict;
};

struct Case {
    const char* what;
    std::vector<int> strays;
    std::vector<Datagram> datagrams;
    // The ports whose datagrams the call hears, in order, after releasing what a move kept.
    std::vector<int> heard;
    std::string foreign;
};

}  // namespace

// Who is the caller, whom the call follows, and what it drops and says, datagram by datagram.
TEST(CallSource, HearsTheCallerAndFollowsOnlyANewPortAfterItsSilence)
{
    using V = CallSource::Verdict;
    const Case kCases[] = {
        {"a stray before the announcement never becomes the caller", {5000},
         {{5000, 0, V::kForeign}, {6000, 10, V::kCaller}, {5000, 20, V::kForeign}, {-7000, 30, V::kForeign}},
         {6000}, "10.0.0.1:5000 (2), 10.0.0.2:7000 (1)"},
        {"a new port is followed once the caller has been silent 0.5 s, nothing lost",
         {},
         {{6000, 0, V::kCaller}, {6001, 100, V::kHeld}, {6001, 300, V::kHeld}, {6001, 500, V::kFollowed},
          {6001, 520, V::kCaller}, {6000, 540, V::kHeld}},
         {6000, 6001, 6001, 6001, 6001}, "10.0.0.1:6000 (1)"},
        {"a stream of the caller's host that the caller outlasts is dropped and never followed",
         {},
         {{6000, 0, V::kCaller}, {6001, 10, V::kHeld}, {6000, 20, V::kCaller}, {6000, 40, V::kCaller},
          {6001, 900, V::kForeign}, {6002, 910, V::kFollowed}},
         {6000, 6000, 6000, 6002}, "10.0.0.1:6001 (2)"},
        {"a second new port while one is waited on is dropped",
         {},
         {{6000, 0, V::kCaller}, {6001, 10, V::kHeld}, {6002, 20, V::kForeign}, {6001, 600, V::kFollowed}},
         {6000, 6001, 6001}, "10.0.0.1:6002 (1)"},
        {"a new port still waited on at the end is said", {},
         {{6000, 0, V::kCaller}, {6001, 100, V::kHeld}, {6001, 120, V::kHeld}}, {6000}, "10.0.0.1:6001 (2)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CallSource caller;
        caller.n_addr = inet_addr("10.0.0.1");
        for (int n_port : c.strays)
            caller.markStray(source("10.0.0.1", n_port));
        std::vector<int> heard;
        unsigned char buf[640];
        for (const Datagram& d : c.datagrams) {
            sockaddr_in from = d.n_port < 0 ? source("10.0.0.2", -d.n_port) : source("10.0.0.1", d.n_port);
            unsigned char bytes[640] = {};
            bytes[0] = static_cast<unsigned char>(d.n_port & 0xff);
            bytes[1] = static_cast<unsigned char>(d.n_port >> 8);
            CallSource::Verdict verdict = caller.admit(from, d.n_ms * kMs, 0, bytes, sizeof(bytes));
            EXPECT_EQ(verdict, d.verdict) << d.n_port << " at " << d.n_ms << " ms";
            if (verdict == V::kCaller)
                heard.push_back(d.n_port);
            uint32_t n_dropped = 0;
            while (caller.release(buf, n_dropped) >= 0)
                heard.push_back(buf[0] | buf[1] << 8);
        }
        EXPECT_EQ(heard, c.heard);
        caller.logForeign(3);
        std::string text = log.text();
        EXPECT_NE(text.find("][w] ThreadFTP::work(3) WARN: datagrams not the caller's dropped: " + c.foreign + "\n"),
                  std::string::npos)
            << text;
    }
}

// A call that admits datagrams before it has read all that a move kept, and meets a second move:
// each datagram is still handed out once, in the order sent.
TEST(CallSource, ASecondMoveBeforeTheFirstIsReadHandsEachDatagramOutOnce)
{
    using V = CallSource::Verdict;
    CallSource caller;
    caller.n_addr = inet_addr("10.0.0.1");
    std::vector<int> heard;
    int n_sent = 0;
    auto admit = [&](int n_port, long long n_ms) {
        unsigned char bytes[640] = {};
        bytes[0] = static_cast<unsigned char>(n_sent++);
        CallSource::Verdict verdict = caller.admit(source("10.0.0.1", n_port), n_ms * kMs, 0, bytes, sizeof(bytes));
        if (verdict == V::kCaller)
            heard.push_back(bytes[0]);
        return verdict;
    };
    auto release = [&](int n_most) {
        unsigned char buf[640];
        uint32_t n_dropped = 0;
        for (int i = 0; i < n_most && caller.release(buf, n_dropped) >= 0; ++i)
            heard.push_back(buf[0]);
    };
    EXPECT_EQ(admit(6000, 0), V::kCaller);
    EXPECT_EQ(admit(6001, 100), V::kHeld);
    EXPECT_EQ(admit(6001, 300), V::kHeld);
    EXPECT_EQ(admit(6001, 500), V::kFollowed);
    release(1);
    // Another port while two of the first move's are unread: they stay the caller's to read.
    EXPECT_EQ(admit(6002, 520), V::kHeld);
    release(1);
    EXPECT_EQ(admit(6002, 1100), V::kFollowed);
    release(10);
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}
