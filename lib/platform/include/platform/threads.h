#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Names the calling thread. The system keeps at most 15 characters; the full name
// stays readable through current_thread_name().
void set_current_thread_name(const std::string& name);
// The full name last given to the calling thread, or an empty string.
std::string current_thread_name();

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
// Asks for a priority; refusals by the system are ignored.
void set_current_thread_priority(ThreadPriority priority);

// A process-unique id of the calling thread.
uint32_t current_thread_id();

} // namespace platform
