#include <platform/threads.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local std::string t_name;
}

void set_current_thread_name(const std::string& name) {
    t_name = name;
    std::string shortName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::string current_thread_name() {
    return t_name;
}

void set_current_thread_priority(ThreadPriority priority) {
    // Normal threads on Linux share SCHED_OTHER; only the nice value can change, and
    // raising it above normal needs privileges we usually lack. Refusals are ignored.
    int nice = 0;
    switch (priority) {
    case ThreadPriority::Idle: nice = 19; break;
    case ThreadPriority::Lowest: nice = 10; break;
    case ThreadPriority::BelowNormal: nice = 5; break;
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::AboveNormal: nice = -5; break;
    case ThreadPriority::Highest: nice = -10; break;
    case ThreadPriority::TimeCritical: nice = -15; break;
    }
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

uint32_t current_thread_id() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

} // namespace platform
