#pragma once
#include <filesystem>
#include <string>

namespace platform {

// A shared library loaded at run time (".so" here where Windows uses ".dll").
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the library; on failure returns false and keeps the system's reason in error().
    bool open(const std::filesystem::path& path);
    void close();
    bool is_open() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    const std::string& error() const { return error_; }

    static const char* extension() { return ".so"; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform
