// The HTTP transfers against a local test server (tests/support/http_server.py) on
// 127.0.0.1: answers of every kind, timeouts, the size bound, headers and files left behind.
#include "vantorui/http.h"

#include "http_test_server.h"

#include <test_support/temp_folder.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace http_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using TestServer = http_test_server::TestServer;

// One server serves the whole suite, started in SetUpTestSuite and stopped in TearDownTestSuite,
// while each test gets its own dir_ from TempFolderTest; the server's request log keeps growing
// across tests, so tests that inspect it count entries from a size taken first.
class HttpTransfers : public test_support::TempFolderTest {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the six X's inside the array itself and creates the folder, so pattern
        // then names the new folder that the server gets as its scratch space.
        char pattern[] = "/tmp/HttpServer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        server_folder_ = pattern;
        server_ = new TestServer(server_folder_);
    }
    static void TearDownTestSuite() {
        // The server is deleted before its folder is removed: its destructor sends SIGTERM to the
        // child and waits for it, so the script is no longer writing its log or port file when
        // remove_all runs.
        delete server_;
        server_ = nullptr;
        fs::remove_all(server_folder_);
    }
    void SetUp() override {
        TempFolderTest::SetUp();
        // running() is true only once the server has written its port file, so a script that
        // failed to start fails each test here with one clear message instead of with connection
        // errors.
        ASSERT_TRUE(server_->running()) << "the test server did not start";
    }

    // The error text of a call, or nothing when it succeeded.
    static std::optional<std::string> error_of(const std::function<void()>& call) {
        // Only std::exception is caught, and its what() text is returned so the tests can compare
        // whole messages.
        try {
            call();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    static inline TestServer* server_ = nullptr;
    static inline fs::path server_folder_;
};

TEST_F(HttpTransfers, CacheBusterAppendsTheTimeAsAQueryParameter) {
    // Read before the calls, so a correct stamp is at least now; the five second upper bound
    // allows for a slow machine.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string plain = vantorui::add_cache_buster("http://host/mods.json");
    const std::string queried = vantorui::add_cache_buster("http://host/mods.json?game=1");
    // rfind with start 0 can only match at position 0, so each check is a starts-with test: a URL
    // without a query gets ?t= and one with a query gets &t=.
    ASSERT_EQ(plain.rfind("http://host/mods.json?t=", 0), 0u) << plain;
    ASSERT_EQ(queried.rfind("http://host/mods.json?game=1&t=", 0), 0u) << queried;
    // stoll reads the digits after the first t= up to the string's end.
    const long long stamp = std::stoll(plain.substr(plain.find("t=") + 2));
    EXPECT_GE(stamp, now);
    EXPECT_LE(stamp, now + 5);
}

// Each answer through all three transfers: the body or the error text, and for the
// download what is left on disk.
TEST_F(HttpTransfers, AnswersGiveTheirBodiesOrTheirErrors) {
    // The texts come from the linked libcurl, so the expectations follow its wording.
    const std::string partial = curl_easy_strerror(CURLE_PARTIAL_FILE);
    const std::string timeout = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
    struct Case {
        std::string path;
        std::string fetch_error;    // empty: the fetch returns `body`
        std::string download_error; // empty: the file holds `body`
        std::string body;
    };
    // Note the difference: /empty fails both fetches with a no-data message but is a successful
    // download of an empty file, and 204 and 206 answers count as errors for all three transfers.
    const std::vector<Case> cases = {
        {"/ok", "", "", "hello from the test server"},
        {"/redirect", "", "", "hello from the test server"},
        {"/empty", "No data received from server", "", ""},
        {"/missing", "HTTP error: 404", "HTTP download error: 404", ""},
        {"/nocontent", "HTTP error: 204", "HTTP download error: 204", ""},
        {"/partial", "HTTP error: 206", "HTTP download error: 206", ""},
        {"/short", "libcurl error: " + partial, "libcurl download error: " + partial, ""},
        {"/stall", "libcurl error: " + timeout, "libcurl download error: " + timeout, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server_->url(c.path);
        std::string text;
        std::vector<uint8_t> bytes;
        // A one second limit lets /stall end in a timeout quickly; every case runs all three
        // transfers against the same URL.
        const auto text_error = error_of([&] { text = vantorui::fetch_url_text(url, 1s); });
        const auto bytes_error = error_of([&] { bytes = vantorui::fetch_url_bytes(url, 1s); });
        // The same file name is used for every case and removed at the end of each iteration, so
        // the check that a failed download leaves no file sees only this case's result.
        const fs::path file = dir_ / "download.bin";
        const auto download_error = error_of([&] { vantorui::download_url_to_file(url, file, 1s); });

        if (c.fetch_error.empty()) {
            EXPECT_FALSE(text_error) << *text_error;
            EXPECT_FALSE(bytes_error) << *bytes_error;
            EXPECT_EQ(text, c.body);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.body);
        } else {
            // value_or turns a missing error into a text that cannot match, so the failure shows
            // both sides instead of reading an empty optional.
            EXPECT_EQ(text_error.value_or("(no error)"), c.fetch_error);
            EXPECT_EQ(bytes_error.value_or("(no error)"), c.fetch_error);
        }
        if (c.download_error.empty()) {
            EXPECT_FALSE(download_error) << *download_error;
            ASSERT_TRUE(fs::exists(file));
            EXPECT_EQ(read(file), c.body);
        } else {
            EXPECT_EQ(download_error.value_or("(no error)"), c.download_error);
            EXPECT_FALSE(fs::exists(file)) << "a failed download left its file";
        }
        fs::remove(file);
    }
}

TEST_F(HttpTransfers, DownloadServesFilesAndReplacesWhatTheFileHeld) {
    // The same explicit length is used for the written and the expected bytes, so the two agree
    // exactly.
    write(server_->root() / "mod.nvm", std::string("PK\x03\x04 archive bytes", 19));
    const fs::path file = dir_ / "mod.nvm";
    // The local file starts longer than the served one; equality afterwards shows the download
    // replaced it rather than writing over its start.
    write(file, "an older and much longer file than the one downloaded");
    vantorui::download_url_to_file(server_->url("/files/mod.nvm"), file);
    EXPECT_EQ(read(file), std::string("PK\x03\x04 archive bytes", 19));
}

TEST_F(HttpTransfers, DownloadIntoAMissingFolderFailsBeforeAnyRequest) {
    // The request count taken first and compared after shows that the output file is opened before
    // any request is sent.
    const size_t before = server_->requests().size();
    const fs::path file = dir_ / "no such folder" / "mod.nvm";
    EXPECT_EQ(error_of([&] { vantorui::download_url_to_file(server_->url("/ok"), file); }),
              "Failed to open output file: " + file.string());
    EXPECT_EQ(server_->requests().size(), before);
}

TEST_F(HttpTransfers, FetchesSendNoCacheHeadersAndABusterDownloadsNeither) {
    const size_t before = server_->requests().size();
    vantorui::fetch_url_text(server_->url("/ok"));
    vantorui::fetch_url_bytes(server_->url("/ok"));
    vantorui::download_url_to_file(server_->url("/ok"), dir_ / "file");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), before + 3);
    // Only the entries added by this test are checked; the first two come from the fetches and the
    // third from the download, in the order of the calls.
    for (size_t i = before; i < requests.size(); ++i) {
        const nlohmann::json& request = requests[i];
        SCOPED_TRACE(request.dump());
        EXPECT_EQ(request["user_agent"], "ModDownloader/1.0");
        const bool fetch = i < before + 2;
        const std::string path = request["path"];
        // Fetches carry the cache-busting t= parameter on the path and the download does not.
        EXPECT_EQ(path.find("/ok?t=") == 0, fetch);
        if (fetch) {
            EXPECT_EQ(request["cache_control"], "no-cache, no-store, must-revalidate");
            EXPECT_EQ(request["pragma"], "no-cache");
            EXPECT_EQ(request["expires"], "0");
        } else {
            // Headers the client did not send are expected as null in the logged entry.
            EXPECT_TRUE(request["cache_control"].is_null());
            EXPECT_TRUE(request["pragma"].is_null());
            EXPECT_TRUE(request["expires"].is_null());
        }
    }
}

// A server cannot make an in-memory fetch hold more than the bound.
TEST_F(HttpTransfers, InMemoryFetchesStopAtTheirBound) {
    const std::string bound = std::to_string(vantorui::kMaxFetchedBytes);
    // A body of exactly kMaxFetchedBytes is still returned whole, while one byte more makes the
    // transfer fail with libcurl's write error.
    EXPECT_EQ(vantorui::fetch_url_bytes(server_->url("/big/" + bound)).size(), vantorui::kMaxFetchedBytes);
    const std::string over = std::to_string(vantorui::kMaxFetchedBytes + 1);
    EXPECT_EQ(error_of([&] { vantorui::fetch_url_text(server_->url("/big/" + over)); }),
              std::string("libcurl error: ") + curl_easy_strerror(CURLE_WRITE_ERROR));
}

// Addresses come from downloaded documents: neither they nor a redirect reach local files.
TEST_F(HttpTransfers, OnlyHttpIsSpoken) {
    // A file: URL is refused directly, and /tofile checks that the same refusal holds after a
    // redirect; the failed download leaves no copy behind.
    const std::string unsupported = curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(error_of([&] { vantorui::fetch_url_text("file:///etc/hostname"); }),
              "libcurl error: " + unsupported);
    EXPECT_EQ(error_of([&] { vantorui::fetch_url_text(server_->url("/tofile")); }),
              "libcurl error: " + unsupported);
    EXPECT_EQ(error_of([&] { vantorui::download_url_to_file("file:///etc/hostname", dir_ / "copy"); }),
              "libcurl download error: " + unsupported);
    EXPECT_FALSE(fs::exists(dir_ / "copy"));
}

} // namespace http_test
