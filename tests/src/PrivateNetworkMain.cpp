// Entry of the test programs that open sockets: they run in a network namespace of their own
// with only a loopback interface, so two test runs, or a server left running, never meet.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Brings the namespace's loopback interface up; a new namespace starts with it down.
bool raiseLoopback(std::string& why)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + strerror(errno);
        return false;
    }
    struct ifreq ifr = {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool b_up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (b_up) {
        ifr.ifr_flags |= IFF_UP;
        b_up = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!b_up)
        why = std::string("bringing lo up: ") + strerror(errno);
    close(fd);
    return b_up;
}

bool writeProcFile(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    bool b_written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        close(fd);
    return b_written;
}

// Without root a user namespace of the process's own, in which this user is root, gives the
// right to make a network namespace (as `unshare -rn` does); files made keep the user's ids.
bool enterOwnUserNamespace(std::string& why)
{
    std::string uid_map = "0 " + std::to_string(getuid()) + " 1\n";
    std::string gid_map = "0 " + std::to_string(getgid()) + " 1\n";
    if (unshare(CLONE_NEWUSER) != 0) {
        why = std::string("unshare(CLONE_NEWUSER): ") + strerror(errno);
        return false;
    }
    if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", uid_map) ||
        !writeProcFile("/proc/self/gid_map", gid_map)) {
        why = std::string("mapping the user into its namespace: ") + strerror(errno);
        return false;
    }
    return true;
}

// Moves this thread, and every thread and child it starts later, into a new network
// namespace; on failure it stays in (or returns to) the machine's own.
bool enterPrivateNetwork(std::string& why)
{
    int n_own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (geteuid() != 0 && !enterOwnUserNamespace(why)) {
        if (n_own >= 0)
            close(n_own);
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        if (n_own >= 0)
            close(n_own);
        return false;
    }
    bool b_ready = raiseLoopback(why);
    if (!b_ready && (n_own < 0 || setns(n_own, CLONE_NEWNET) != 0))
        why += "; the machine's network cannot be reached either";
    if (n_own >= 0)
        close(n_own);
    return b_ready;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string why;
    if (!enterPrivateNetwork(why))
        fprintf(stderr, "warning: no private network for the socket tests (%s); they use the machine's own\n",
                why.c_str());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
