/*
 * Holds one dispatched event: its target, id, type and parameters are fixed at construction, while
 * the phase and current element are set as the event moves through elements. Listeners may halt
 * propagation through the stop calls, but only on an interruptible event. EventListener receives
 * each event through ProcessEvent and has hooks for attaching to and detaching from an element.
 */
#pragma once
// Events and event listeners.
#include "Types.h"

namespace Rml {

class Element;

enum class EventPhase : uint8_t { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
public:
    Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible);
    virtual ~Event() = default;

    EventPhase GetPhase() const { return phase_; }
    void SetPhase(EventPhase phase) { phase_ = phase; }
    Element* GetCurrentElement() const { return current_; }
    void SetCurrentElement(Element* element) { current_ = element; }
    Element* GetTargetElement() const { return target_; }
    const String& GetType() const { return type_; }
    EventId GetId() const { return id_; }

    bool IsPropagating() const { return propagating_; }
    // On a non-interruptible event this does nothing, so the event keeps propagating.
    void StopPropagation() {
        if (interruptible_) propagating_ = false;
    }
    bool IsImmediatePropagating() const { return immediate_propagating_; }
    // Clears both flags, halting the other elements and the remaining listeners on this one; it
    // also does nothing when the event is not interruptible.
    void StopImmediatePropagation() {
        if (interruptible_) {
            propagating_ = false;
            immediate_propagating_ = false;
        }
    }
    bool IsInterruptible() const { return interruptible_; }

    const Dictionary& GetParameters() const { return parameters_; }
    template <typename T> T GetParameter(const String& key, const T& default_value) const {
        auto it = parameters_.find(key);
        // A missing key yields the default, and a present value is converted by Get with the same
        // default as its fallback.
        return it == parameters_.end() ? default_value : it->second.Get<T>(default_value);
    }

private:
    Element* target_;
    Element* current_ = nullptr;
    EventId id_;
    String type_;
    Dictionary parameters_;
    EventPhase phase_ = EventPhase::None;
    bool interruptible_;
    bool propagating_ = true;
    bool immediate_propagating_ = true;
};

class EventListener : public EnableObserverPtr<EventListener> {
public:
    virtual ~EventListener() = default;
    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element* /*element*/) {}
    virtual void OnDetach(Element* /*element*/) {}
};

// The id of an event name; unknown names get new ids.
EventId GetEventId(const String& type);
const String& GetEventType(EventId id);

} // namespace Rml
