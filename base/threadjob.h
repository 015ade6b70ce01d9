// Work done on a thread of its own while the program goes on, polled from the main loop.
// Unlike a forked job (base/forkedjob.h) the work shares the program's memory, so it must
// own what it reads (a copy taken before it starts) and touch nothing the program changes
// meanwhile. Starting one costs a thread, not a copy of the program's page tables, which
// for a program holding hundreds of megabytes is what keeps the frame that starts it short.
// The thread runs at a lower priority, like a forked job, so that on a busy machine the
// program's frames come first.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "base/forkedjob.h"

namespace kel {

class ThreadJob {
  public:
    // Starts work at once; a thread that cannot be made leaves the job Failed.
    explicit ThreadJob(std::function<bool()> work);
    // Waits for the work: a thread is never left running behind its job.
    ~ThreadJob();
    ThreadJob(const ThreadJob&) = delete;
    ThreadJob& operator=(const ThreadJob&) = delete;

    // Looks without waiting.
    JobState poll();
    // Waits for the work; true when it succeeded.
    bool wait();

  private:
    std::atomic<int> state_{int(JobState::Running)};
    std::thread thread_;
};

} // namespace kel
