/*
 * Keeps a process-wide table of mod callbacks for each global event index, filled while mods load,
 * ordered by mod order, then read when translated code triggers an event. The expected order of
 * calls is reset_events, then set_event_count, then register_event_callback for each callback,
 * then one sort_event_callbacks, and only then triggers.
 */
#include <vantor/mods/events.h>

#include <vantor/mods/mod_manager.h>

#include <halvane/errors.h>

#include <algorithm>
#include <cstdio>

namespace vantor::mods {

namespace {

std::vector<std::vector<ModCallbackEntry>> g_events;

} // namespace

void reset_events() {
    g_events.clear();
}

void set_event_count(size_t count) {
    g_events.resize(count);
}

void register_event_callback(size_t event_index, size_t mod_index, MipsFunction* func) {
    // Unchecked indexing: event_index must be below the count last given to set_event_count.
    g_events[event_index].push_back(ModCallbackEntry{mod_index, func});
}

namespace {

template <typename Key> void sort_events(const Key& key) {
    for (auto& callbacks : g_events) {
        std::stable_sort(callbacks.begin(), callbacks.end(),
                         [&key](const ModCallbackEntry& a, const ModCallbackEntry& b) {
                             // The sort is stable, so one mod's callbacks keep the order in which
                             // they were registered.
                             return key(a.mod_index) < key(b.mod_index);
                         });
    }
}

} // namespace

void sort_event_callbacks(std::span<const size_t> mod_order) {
    const std::vector<uint64_t> order = mod_order_indices(mod_order);
    // Mods past the end of the position table get UINT64_MAX and sort last; e.g. mod_order {2, 0}
    // runs mod 2's callbacks, then mod 0's, then mod 1's.
    sort_events([&order](size_t mod_index) { return mod_index < order.size() ? order[mod_index] : UINT64_MAX; });
}

void sort_event_callbacks(const ModManager& manager) {
    sort_events([&manager](size_t mod_index) { return uint64_t{manager.get_mod_order_key(mod_index)}; });
}

const std::vector<std::vector<ModCallbackEntry>>& event_callbacks() {
    return g_events;
}

} // namespace vantor::mods

extern "C" void vantor_trigger_event(uint8_t* rdram, MipsContext* ctx, uint32_t event_index) {
    const auto& events = vantor::mods::event_callbacks();
    const size_t count = events.size();
    if (event_index >= count) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, count);
        std::fflush(stdout);
        Halvane::report_error("Encountered an error with loaded mods: event index out of bounds");
        Halvane::exit_with_status("lib/Tessaro/libvantor/src/mod_events", 30, "vantor_trigger_event", 1);
    }
    // The copy is written back after every callback, because otherwise one callback's writes to
    // ctx would reach the next callback and the caller.
    const MipsContext saved = *ctx;
    for (const vantor::mods::ModCallbackEntry& entry : events[event_index]) {
        std::get<MipsFunction*>(entry.func)(rdram, ctx);
        *ctx = saved;
    }
}
