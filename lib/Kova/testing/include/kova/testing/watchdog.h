#pragma once
// Ends the test program, naming what is stuck, when `done` is not called in time: a thread
// test that would otherwise hang fails instead.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kova_testing {

class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : thread([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!condition.wait_for(lock, limit, [this] { return finished; })) {
                  std::fprintf(stderr, "stuck: %s\n", what);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}

    ~Watchdog() {
        done();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void done() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    // Last: it starts once the members it waits on exist.
    std::thread thread;
};

} // namespace kova_testing
