#pragma once
// Property parsers, the property registry and style sheet containers.
#include "Property.h"

namespace Rml {

using ParameterMap = UnorderedMap<String, int>;

// Parses one value text into a property. Returns false (leaving the property as it
// was) when the text is not a value of this kind.
class PropertyParser {
public:
    virtual ~PropertyParser() = default;
    virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

class StyleSheetSpecification {
public:
    // The parser registered under a name ("number", "length", "length_percent",
    // "keyword", "string", "color", "transform"...), or null.
    static PropertyParser* GetParser(const String& parser_name);
    // Adds a parser under a new name; false when the name is taken.
    static bool RegisterParser(const String& parser_name, PropertyParser* parser);
    // Replaces the parser used for every colour value (colour properties and the
    // colour parts of shorthands). Null restores the built-in colour parser. The
    // caller keeps ownership and keeps the parser alive while it is installed.
    static void SetColourParser(PropertyParser* parser);

    static PropertyId GetPropertyId(const String& name);
    static ShorthandId GetShorthandId(const String& name);
    static const String& GetPropertyName(PropertyId id);
    static const PropertyDefinition* GetProperty(PropertyId id);
    static bool IsInheritedProperty(PropertyId id);
    // Parses a declaration (a property or shorthand) into the dictionary; false when
    // the name is unknown or the value does not parse.
    static bool ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& name, const String& value);
};

class URL {
public:
    URL() = default;
    URL(const String& url) : url_(url) {}
    URL(const char* url) : url_(url) {}
    const String& GetURL() const { return url_; }

private:
    String url_;
};

class Stream {
public:
    virtual ~Stream() = default;
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual size_t Length() const = 0;
    const URL& GetSourceURL() const { return url_; }
    void SetSourceURL(const URL& url) { url_ = url; }

private:
    URL url_;
};

// A stream over bytes in memory; the bytes are copied.
class StreamMemory : public Stream {
public:
    StreamMemory() = default;
    StreamMemory(const byte* buffer, size_t size) : data_(buffer, buffer + size) {}
    explicit StreamMemory(const String& text) : data_(text.begin(), text.end()) {}
    size_t Read(void* buffer, size_t bytes) override;
    size_t Length() const override { return data_.size(); }
    size_t Write(const void* buffer, size_t bytes);

private:
    Vector<byte> data_;
    size_t pos_ = 0;
};

struct StyleRuleBlock;
struct CompiledStyleSheet;

// Style sheets in blocks (one per parsed source or media block), in order.
class StyleSheetContainer {
public:
    StyleSheetContainer();
    ~StyleSheetContainer();
    StyleSheetContainer(const StyleSheetContainer&) = delete;
    StyleSheetContainer& operator=(const StyleSheetContainer&) = delete;

    // Parses RCSS from the stream into a new block; false when nothing could be read.
    bool LoadStyleSheetContainer(Stream* stream, int begin_line_number = 1);
    // A new container with this container's blocks followed by the other's.
    SharedPtr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& other) const;
    // Appends the other container's blocks after this one's.
    void MergeStyleSheetContainer(const StyleSheetContainer& other);

    int GetNumRules() const;
    // The rule index used for matching; rebuilt after any change.
    const CompiledStyleSheet& GetCompiled() const;

private:
    Vector<SharedPtr<const StyleRuleBlock>> blocks_;
    mutable UniquePtr<CompiledStyleSheet> compiled_;
};

} // namespace Rml
