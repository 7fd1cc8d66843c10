/*
 * Keeps the process-wide player assignment state: the single-player flag, the number of players to
 * assign and of player cards, a committed and a pending PlayerTable, and controller identities
 * waiting for a profile. Port queries read the committed table, while callers may reach either
 * table through get_player_table. Identities queue up under a mutex through add_pending_identity
 * and become controller profiles in assign_pending_controller_profiles, which leaving
 * single-player mode runs before the flag is cleared.
 */
#include "input_state.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vantorinput {

namespace {

// The counts and the flag are atomics read without a lock; pending_mutex guards only
// pending_identities, not the two tables.
struct Players {
    std::atomic<bool> single_player{false};
    std::atomic<uint64_t> players_to_assign{1};
    std::atomic<uint64_t> card_count{4};
    PlayerTable committed;
    PlayerTable pending;
    std::mutex pending_mutex;
    std::unordered_map<uint64_t, ControllerIdentity> pending_identities;
};

Players& players() {
    static Players p;
    return p;
}

} // namespace

void set_player_counts(uint64_t players_to_assign, uint64_t card_count) {
    players().players_to_assign.store(players_to_assign);
    players().card_count.store(card_count);
}

uint64_t get_players_to_assign() {
    return players().players_to_assign.load();
}

uint64_t get_player_card_count() {
    // Single-player mode always reports one card, whatever count was set.
    return is_single_player_mode() ? 1 : players().card_count.load();
}

bool is_single_player_mode() {
    return players().single_player.load(std::memory_order_relaxed);
}

void set_single_player_mode(bool on) {
    // Only the switch from on to off flushes the waiting identities, and it does so while the flag
    // still reads on.
    if (!on && is_single_player_mode()) {
        assign_pending_controller_profiles();
    }
    players().single_player.store(on);
}

PlayerTable& get_player_table(bool pending) {
    return pending ? players().pending : players().committed;
}

PlayerSlot* get_player_slot(int player, bool pending) {
    if (player < 0 || player >= kMaxPlayers) {
        return nullptr;
    }
    return &get_player_table(pending).slots[player];
}

bool is_player_assigned(uint32_t player, bool pending) {
    return player < static_cast<uint32_t>(kMaxPlayers) && player < get_player_table(pending).count;
}

InputDevice get_player_device_type(uint32_t player, bool pending) {
    if (!is_player_assigned(player, pending)) {
        return InputDevice::None;
    }
    const PlayerSlot& slot = get_player_table(pending).slots[player];
    // A controller in the slot takes precedence over its keyboard flag.
    if (slot.controller != nullptr) {
        return InputDevice::Controller;
    }
    return slot.keyboard ? InputDevice::Keyboard : InputDevice::None;
}

bool has_required_players() {
    return get_player_table(false).count >= players().players_to_assign.load();
}

bool port_reads_every_device(int port) {
    if (is_single_player_mode()) {
        return true;
    }
    // With no committed player, port 0 falls back to reading every device.
    return port == 0 && get_player_table(false).count == 0;
}

bool is_port_connected(int port) {
    return port_reads_every_device(port) || (port >= 0 && is_player_assigned(static_cast<uint32_t>(port), false));
}

void add_pending_identity(const ControllerIdentity& identity) {
    std::lock_guard lock(players().pending_mutex);
    // Keyed by hash: adding the same controller again replaces its entry instead of queuing it
    // twice.
    players().pending_identities[identity.hash] = identity;
}

size_t get_pending_identity_count() {
    std::lock_guard lock(players().pending_mutex);
    return players().pending_identities.size();
}

void assign_pending_controller_profiles() {
    std::unordered_map<uint64_t, ControllerIdentity> waiting;
    {
        std::lock_guard lock(players().pending_mutex);
        // Swapping empties the shared map under the lock and lets the profile work below run
        // without holding it; identities added meanwhile wait for the next call.
        waiting.swap(players().pending_identities);
    }
    for (const auto& [hash, identity] : waiting) {
        assign_controller_profile(identity, get_or_create_controller_profile(identity));
    }
}

int get_or_create_controller_profile(const ControllerIdentity& identity) {
    const std::string key = get_controller_profile_key(identity);
    const int existing = find_input_profile(key);
    if (existing >= 0) {
        return existing;
    }
    // A new profile starts with the controller defaults; an existing one keeps its bindings.
    const int profile = add_input_profile(key, "Controller", InputDevice::Controller, false);
    reset_profile_bindings(profile, InputDevice::Controller);
    return profile;
}

void detail::reset_players() {
    Players& p = players();
    // The same starting values as the Players member initializers.
    p.single_player.store(false);
    p.players_to_assign.store(1);
    p.card_count.store(4);
    p.committed = PlayerTable{};
    p.pending = PlayerTable{};
    std::lock_guard lock(p.pending_mutex);
    p.pending_identities.clear();
}

} // namespace vantorinput
