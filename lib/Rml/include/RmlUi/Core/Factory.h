#pragma once
// Element and event-listener instancers, plugins and the system interface.
#include "Element.h"

namespace Rml {

class ElementInstancer {
public:
    virtual ~ElementInstancer() = default;
    virtual ElementPtr InstanceElement(Element* parent, const String& tag, const XMLAttributes& attributes) = 0;
    virtual void ReleaseElement(Element* element) = 0;
};

template <typename T> class ElementInstancerGeneric : public ElementInstancer {
public:
    ElementPtr InstanceElement(Element* /*parent*/, const String& tag, const XMLAttributes& /*attributes*/) override {
        return ElementPtr(new T(tag));
    }
    void ReleaseElement(Element* element) override { delete static_cast<T*>(element); }
};

// Makes listeners for inline event attributes ("onclick" and the like).
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

class Factory {
public:
    // The instancer is not owned and must outlive its use.
    static void RegisterElementInstancer(const String& name, ElementInstancer* instancer);
    static ElementInstancer* GetElementInstancer(const String& tag);
    static ElementPtr InstanceElement(Element* parent, const String& instancer, const String& tag,
                                      const XMLAttributes& attributes);
    static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
    static EventListener* InstanceEventListener(const String& value, Element* element);
    // Parses inner markup into children of the parent.
    static bool InstanceElementText(Element* parent, const String& text);
};

class Plugin {
public:
    enum EventClasses {
        EVT_BASIC = 1 << 0,
        EVT_DOCUMENT = 1 << 1,
        EVT_ELEMENT = 1 << 2,
        EVT_ALL = EVT_BASIC | EVT_DOCUMENT | EVT_ELEMENT
    };
    virtual ~Plugin() = default;
    virtual int GetEventClasses() { return EVT_ALL; }
    virtual void OnInitialise() {}
    virtual void OnShutdown() {}
    virtual void OnContextCreate(Context* /*context*/) {}
    virtual void OnContextDestroy(Context* /*context*/) {}
    virtual void OnDocumentOpen(Context* /*context*/, const String& /*document_path*/) {}
    virtual void OnDocumentLoad(ElementDocument* /*document*/) {}
    virtual void OnDocumentUnload(ElementDocument* /*document*/) {}
    virtual void OnElementCreate(Element* /*element*/) {}
    virtual void OnElementDestroy(Element* /*element*/) {}
};
// The plugin is not owned. When the engine is already initialised, OnInitialise runs at once.
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);

namespace Log {
enum Type { LT_ALWAYS, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG };
void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace Log

class SystemInterface {
public:
    virtual ~SystemInterface() = default;
    virtual double GetElapsedTime() { return 0.0; }
    virtual int TranslateString(String& translated, const String& input) {
        translated = input;
        return 0;
    }
    virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
    virtual bool LogMessage(Log::Type type, const String& message);
    virtual void SetMouseCursor(const String& /*cursor_name*/) {}
    virtual void SetClipboardText(const String& /*text*/) {}
    virtual void GetClipboardText(String& text) { text.clear(); }
    virtual void ActivateKeyboard(Vector2f /*caret_position*/, float /*line_height*/) {}
    virtual void DeactivateKeyboard() {}
};

void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
bool Initialise();
void Shutdown();

} // namespace Rml
