// Work in a child process on a copy of the program's memory.
#include "base/forkedjob.h"
#include "base/threadjob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "base/fileutil.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

TEST(ForkedJobs, TheChildWorksOnTheMemoryAsItWasAtTheStart) {
    test::TempFolder folder{"forked"};
    std::string text = "as it was";
    const std::string path = folder / "out";
    const pid_t pid = startForkedJob([&] {
        // Long enough for the program to change its own copy first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(path) << text << (inForkedJob() ? " (child)" : "");
        return true;
    });
    ASSERT_GT(pid, 0);
    text = "changed meanwhile";
    EXPECT_FALSE(inForkedJob());
    EXPECT_TRUE(waitForkedJob(pid));
    std::string written;
    ASSERT_TRUE(readWholeFile(path, written));
    EXPECT_EQ(written, "as it was (child)");
    // Reaped: asking again tells nothing more.
    EXPECT_EQ(pollForkedJob(pid), JobState::Failed);
}

TEST(ForkedJobs, PollingTellsRunningSucceededAndFailed) {
    const pid_t quick = startForkedJob([] { return false; });
    const pid_t slow = startForkedJob([] {
        sleep(30);
        return true;
    });
    ASSERT_GT(quick, 0);
    ASSERT_GT(slow, 0);
    JobState state = JobState::Running;
    for (int i = 0; i < 500 && state == JobState::Running; ++i) {
        state = pollForkedJob(quick);
        if (state == JobState::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, JobState::Failed);
    EXPECT_EQ(pollForkedJob(slow), JobState::Running);
    const auto start = std::chrono::steady_clock::now();
    cancelForkedJob(slow);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(pollForkedJob(slow), JobState::Failed);
    EXPECT_TRUE(waitForkedJob(startForkedJob([] { return true; })));
}

// A thread's job: running until its work returns, then what it returned; it runs at the
// lower priority a forked job's child has.
TEST(ThreadJobs, PollingTellsRunningThenWhatTheWorkReturned) {
    std::atomic<bool> release{false};
    std::atomic<int> niceness{-100};
    ThreadJob slow([&] {
        errno = 0;
        niceness = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    EXPECT_EQ(slow.poll(), JobState::Running);
    release = true;
    EXPECT_TRUE(slow.wait());
    EXPECT_EQ(slow.poll(), JobState::Succeeded);
    EXPECT_EQ(niceness, std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));

    ThreadJob failing([] { return false; });
    EXPECT_FALSE(failing.wait());
    EXPECT_EQ(failing.poll(), JobState::Failed);
}

} // namespace
} // namespace kel
