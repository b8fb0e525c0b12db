#pragma once

// Moves a test program into a network namespace of its own, in which only a loopback interface
// exists, so that multicast and the fixed streaming ports never reach or clash with anything
// outside. Register NetworkSandboxEnvironment with AddGlobalTestEnvironment: it must run while the
// program still has a single thread. Tests that need the sandbox skip with its reason when it
// could not be made.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace streaming_test {

struct NetworkSandboxState {
    bool entered = false;
    std::string reason;  // why it was not entered
};

inline NetworkSandboxState& NetworkSandbox() {
    static NetworkSandboxState state;
    return state;
}

inline void EnterNetworkSandbox() {
    NetworkSandboxState& state = NetworkSandbox();
    if (state.entered) return;
    // As root a network namespace alone will do; otherwise a user namespace grants the right.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        state.reason = std::string("no network namespace can be made here (unshare: ") +
                       std::strerror(errno) + ")";
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0) close(fd);
    if (!up) {
        state.reason = std::string(
                           "the loopback interface of the new network namespace cannot "
                           "be brought up: ") +
                       std::strerror(errno);
        return;
    }
    state.entered = true;
}

// A test program holds the tests of several files; the sandbox is entered only
// when a test of the file that registered the environment is to run.
class NetworkSandboxEnvironment : public ::testing::Environment {
public:
    explicit NetworkSandboxEnvironment(const char* file = __builtin_FILE()) : mFile(file) {}

    void SetUp() override {
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const ::testing::TestInfo& test = *suite.GetTestInfo(t);
                if (test.should_run() && mFile == test.file()) {
                    EnterNetworkSandbox();
                    return;
                }
            }
        }
    }

private:
    std::string mFile;
};

#define REQUIRE_NETWORK_SANDBOX()                                                        \
    do {                                                                                 \
        if (!::streaming_test::NetworkSandbox().entered)                                 \
            GTEST_SKIP() << "needs a private network namespace for multicast and fixed " \
                            "ports, but "                                                \
                         << ::streaming_test::NetworkSandbox().reason;                   \
    } while (0)

}  // namespace streaming_test
