/*
 * Wraps libcurl for the mod menu's downloads. CurlHandle owns one easy handle, set up with
 * redirects, certificate checks and http/https only, after the global state is initialised once.
 * fetch_url_text and fetch_url_bytes add a time-based query parameter and no-cache headers,
 * collect the body in memory up to kMaxFetchedBytes and throw std::runtime_error on a transport
 * error, a status other than 200 or an empty body. download_url_to_file streams the body into a
 * file instead and removes that file on any failure.
 */
#include "vantorui/http.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace vantorui {
namespace {

// libcurl's global state must be set up once, before any handle, and not by two threads at
// once (thumbnails are fetched on their own threads beside the UI thread).
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CurlHandle stores its handle untyped; this turns it back into the CURL pointer the easy API
// takes.
CURL* easy(const CurlHandle& handle) { return static_cast<CURL*>(handle.get()); }

template <typename Container>
size_t append_to_container(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<Container*>(user);
    const size_t bytes = size * count;
    // Written as a subtraction so the sum cannot overflow; out->size() never exceeds the cap,
    // because every append passes this check first.
    if (bytes > kMaxFetchedBytes - out->size()) {
        return 0; // libcurl ends the transfer with its write error
    }
    out->insert(out->end(), data, data + bytes);
    return bytes;
}

size_t write_to_file(char* data, size_t size, size_t count, void* user) {
    // A short write, such as on a full disk, returns fewer bytes than given, and libcurl then
    // aborts the transfer with a write error.
    return std::fwrite(data, 1, size * count, static_cast<std::FILE*>(user));
}

long response_code(const CurlHandle& handle) {
    // Stays 0 when no response arrived.
    long code = 0;
    curl_easy_getinfo(easy(handle), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

class HeaderList {
public:
    // Asks caches between here and the server not to answer with a stored copy; the list head
    // starts as null and each append returns the new head.
    HeaderList() {
        for (const char* header : {"Cache-Control: no-cache, no-store, must-revalidate", "Pragma: no-cache",
                                   "Expires: 0"}) {
            list_ = curl_slist_append(list_, header);
        }
    }
    ~HeaderList() { curl_slist_free_all(list_); }
    // A copy would free the same list a second time in its destructor.
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

template <typename Container>
Container fetch_into(const std::string& url, std::chrono::milliseconds timeout) {
    CurlHandle handle;
    Container body;
    const std::string busted = add_cache_buster(url);
    CURLcode result;
    {
        HeaderList headers;
        curl_easy_setopt(easy(handle), CURLOPT_URL, busted.c_str());
        curl_easy_setopt(easy(handle), CURLOPT_WRITEFUNCTION, &append_to_container<Container>);
        curl_easy_setopt(easy(handle), CURLOPT_WRITEDATA, &body);
        // The timeout covers the whole transfer, connection included, not only idle time.
        curl_easy_setopt(easy(handle), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(easy(handle), CURLOPT_HTTPHEADER, headers.get());
        result = curl_easy_perform(easy(handle));
    }
    // Checks run in order: transport failure, then status, then body, so a 200 response with no
    // body still throws.
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl error: ") + curl_easy_strerror(result));
    }
    const long code = response_code(handle);
    if (code != 200) {
        throw std::runtime_error("HTTP error: " + std::to_string(code));
    }
    if (body.empty()) {
        throw std::runtime_error("No data received from server");
    }
    return body;
}

} // namespace

CurlHandle::CurlHandle() {
    init_curl_once();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        throw std::runtime_error("Failed to initialize libcurl easy handle");
    }
    handle_ = curl;
    // Redirects are followed; with SSL_VERIFYHOST at 2 the certificate's name must match the host.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ModDownloader/1.0");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Addresses come from downloaded documents: never let one (or a redirect) read local
    // files or speak another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Timeouts must not raise signals: transfers run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

// handle_ is always a live handle here, because the constructor throws before setting it when
// curl_easy_init fails.
CurlHandle::~CurlHandle() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

std::string add_cache_buster(const std::string& url) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // An address with a query already gets "&t=<seconds>", any other "?t=<seconds>"; two requests
    // within the same second get the same address.
    const char* separator = url.find('?') != std::string::npos ? "&" : "?";
    return url + separator + "t=" + std::to_string(seconds);
}

std::string fetch_url_text(const std::string& url, std::chrono::milliseconds timeout) {
    return fetch_into<std::string>(url, timeout);
}

std::vector<uint8_t> fetch_url_bytes(const std::string& url, std::chrono::milliseconds timeout) {
    return fetch_into<std::vector<uint8_t>>(url, timeout);
}

void download_url_to_file(const std::string& url, const std::filesystem::path& path,
                          std::chrono::milliseconds timeout) {
    // "wb" truncates a file already at that path.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("Failed to open output file: " + path.string());
    }
    // Closes the file once and removes it; a failing removal replaces the transfer's error.
    auto fail = [&](const std::string& message) {
        std::fclose(file);
        file = nullptr;
        std::filesystem::remove(path);
        throw std::runtime_error(message);
    };
    // A throw from fail lands here too, but fail has already closed and nulled the file, so it is
    // only rethrown.
    try {
        CurlHandle handle;
        curl_easy_setopt(easy(handle), CURLOPT_URL, url.c_str());
        // Unlike fetch_into, the download has no size cap, no cache-busting parameter and no extra
        // headers.
        curl_easy_setopt(easy(handle), CURLOPT_WRITEFUNCTION, &write_to_file);
        curl_easy_setopt(easy(handle), CURLOPT_WRITEDATA, file);
        curl_easy_setopt(easy(handle), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        CURLcode result = curl_easy_perform(easy(handle));
        // What the stream still buffers must reach the disk too, or a full disk would
        // leave a short file reported as downloaded.
        if (result == CURLE_OK && std::fflush(file) != 0) {
            result = CURLE_WRITE_ERROR;
        }
        if (result != CURLE_OK) {
            fail(std::string("libcurl download error: ") + curl_easy_strerror(result));
        }
        // The status is known only after the body is written, so an error page lands in the file
        // and is then removed with it.
        const long code = response_code(handle);
        if (code != 200) {
            fail("HTTP download error: " + std::to_string(code));
        }
    } catch (...) {
        if (file != nullptr) { // the handle could not be made
            std::fclose(file);
            file = nullptr;
            std::filesystem::remove(path);
        }
        throw;
    }
    // fclose writes out what remains buffered; if that fails, the short file is removed and
    // reported as a write error.
    if (std::fclose(file) != 0) {
        std::filesystem::remove(path);
        throw std::runtime_error(std::string("libcurl download error: ") + curl_easy_strerror(CURLE_WRITE_ERROR));
    }
}

} // namespace vantorui
