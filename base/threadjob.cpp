/*
 * Runs one function on a thread of its own at lowered priority and publishes the outcome through
 * an atomic state that the main loop polls. poll joins once the state has left Running; wait and
 * the destructor join unconditionally.
 */
#include "base/threadjob.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace kel {

namespace {
// Below the program's own priority by as much as a forked job's child.
constexpr int kLowerBy = 10, kLowest = 19;
} // namespace

ThreadJob::ThreadJob(std::function<bool()> work) {
    try {
        // The lambda captures this, so the object must outlive the thread; the destructor's join
        // keeps that true.
        thread_ = std::thread([this, work = std::move(work)] {
            // Linux gives each thread its own niceness, starting from its creator's.
            const id_t self = id_t(::syscall(SYS_gettid));
            // getpriority may rightly return -1, so errno is cleared and checked instead; on
            // failure the priority is left as it is.
            errno = 0;
            const int niceness = ::getpriority(PRIO_PROCESS, self);
            // Niceness 0 becomes 10; 15 becomes min(25, 19) = 19.
            if (errno == 0)
                ::setpriority(PRIO_PROCESS, self, std::min(niceness + kLowerBy, kLowest));
            const bool ok = work();
            // The release store pairs with the acquire loads in poll and wait, so the work's
            // writes are visible once its final state is seen.
            state_.store(int(ok ? JobState::Succeeded : JobState::Failed),
                         std::memory_order_release);
        });
    } catch (const std::system_error&) {
        state_.store(int(JobState::Failed));
    }
}

ThreadJob::~ThreadJob() {
    if (thread_.joinable())
        thread_.join();
}

JobState ThreadJob::poll() {
    const JobState state = JobState(state_.load(std::memory_order_acquire));
    if (state != JobState::Running && thread_.joinable())
        thread_.join();
    return state;
}

bool ThreadJob::wait() {
    if (thread_.joinable())
        thread_.join();
    return JobState(state_.load(std::memory_order_acquire)) == JobState::Succeeded;
}

} // namespace kel
