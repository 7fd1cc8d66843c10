#pragma once
// Blocking HTTP(S) transfers of the mod discovery and download screens, on libcurl's easy
// interface. Every failure is a std::runtime_error with one of these texts:
//   "Failed to initialize libcurl easy handle"
//   "libcurl error: " + libcurl's text          (in-memory fetches)
//   "No data received from server"              (in-memory fetches, 200 with no body)
//   "HTTP error: " + code                       (in-memory fetches, any code but 200)
//   "Failed to open output file: " + path       (download, before any request)
//   "libcurl download error: " + libcurl's text (download)
//   "HTTP download error: " + code              (download, any code but 200)
// Only http and https are spoken, redirects included.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorui {

// The most an in-memory fetch keeps; a larger body fails with libcurl's write error.
inline constexpr std::size_t kMaxFetchedBytes = std::size_t{64} << 20;

inline constexpr std::chrono::milliseconds kFetchTimeout{30'000};
inline constexpr std::chrono::milliseconds kDownloadTimeout{120'000};

// Owns one libcurl easy handle for one transfer, set up with the options every transfer
// shares (redirects followed, the "ModDownloader/1.0" user agent, peer and host verified).
class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    void* get() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// The URL with "t=<seconds since 1970>" appended after "?" (or "&" when it has a query).
std::string add_cache_buster(const std::string& url);

// GET with a cache buster and no-cache headers; the body of a 200 answer.
std::string fetch_url_text(const std::string& url, std::chrono::milliseconds timeout = kFetchTimeout);
std::vector<uint8_t> fetch_url_bytes(const std::string& url, std::chrono::milliseconds timeout = kFetchTimeout);

// GET of the URL as it is into the file (created or truncated). On any failure the file is
// removed before the error is passed on.
void download_url_to_file(const std::string& url, const std::filesystem::path& path,
                          std::chrono::milliseconds timeout = kDownloadTimeout);

} // namespace vantorui
