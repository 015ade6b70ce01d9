#include "base/forkedjob.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"

namespace kel {

namespace {
bool gInChild = false;

// Below the program's own priority, so that on a busy machine the program's frames come
// first and the copy waits.
constexpr int kChildNiceness = 10;
} // namespace

pid_t startForkedJob(const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid < 0 ? -1 : pid;
    gInChild = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
    ::setpriority(PRIO_PROCESS, 0, kChildNiceness);
    // The sink belongs to the program's windows, which the child must not touch.
    setLogSink(nullptr);
    const bool ok = work();
    ::_exit(ok ? 0 : 1);
}

JobState pollForkedJob(pid_t pid) {
    if (pid <= 0)
        return JobState::Failed;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return JobState::Running;
    if (r < 0)
        return JobState::Failed; // reaped before, or not ours
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? JobState::Succeeded : JobState::Failed;
}

bool waitForkedJob(pid_t pid) {
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void cancelForkedJob(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    waitForkedJob(pid);
}

bool inForkedJob() {
    return gInChild;
}

} // namespace kel
