/*
 * Tests the save system at two levels. run_save_writer is driven by VirtualPort, a SaveWriterPort
 * on a simulated clock, so coalescing times are checked as exact numbers instead of sleeps. The
 * SaveTest cases call the EEPROM replacements through game memory and check block offsets,
 * clipping and zero fill. They also cover the file produced by the background writer, loading from
 * the backup, failed writes under a file-size limit or a blocked temporary path, and the checks
 * change_save_file applies to subfolder and file names.
 */
#include "save_fixture.h"

#include <vantor/memory.h>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

namespace {

using namespace std::chrono;
using save_test::read_bytes;
using save_test::SaveTest;
using save_test::write_file;

// The writer's loop on a virtual clock: requests arrive at scripted times, every wait
// advances the clock exactly as far as a real wait would have lasted.
class VirtualPort final : public vantor::SaveWriterPort {
public:
    std::vector<microseconds> requests; // arrival times, ascending
    std::vector<microseconds> flushes;  // times a flush is asked for, ascending
    std::vector<microseconds> writes;   // times of file writes
    // Time at which each flush was answered, one entry per flush.
    std::vector<microseconds> flush_acks;
    // The virtual clock. Only take_write_request moves it.
    microseconds now{0};
    // Index of the first request not yet handed to the writer.
    size_t next_request = 0;
    size_t flushes_taken = 0;
    // Flushes taken from the script but not yet answered by flush_done.
    size_t flushes_pending = 0;

    // Stops only when every request has been delivered, every flush answered, and the clock has
    // passed 50 ms after the last request. With no requests that is 50 ms after zero, so an idle
    // writer still runs its waits until then.
    bool should_stop() override {
        return next_request == requests.size() && flush_acks.size() == flushes.size() &&
               now > (requests.empty() ? microseconds{0} : requests.back()) + milliseconds{50};
    }
    // Delivers the next request if it arrives within the timeout. The clock jumps to its arrival
    // time, or stays put if the request is already due. Example: now 0, timeout 10 ms, request at
    // 5 ms gives now 5 ms and true. Otherwise the whole timeout elapses and false is returned.
    bool take_write_request(milliseconds timeout) override {
        if (next_request < requests.size() && requests[next_request] <= now + timeout) {
            now = std::max(now, requests[next_request++]);
            return true;
        }
        now += timeout;
        return false;
    }
    void write_file() override { writes.push_back(now); }
    // Moves every flush whose time has come into the pending count and reports whether any is
    // waiting for an answer.
    bool take_flush_requests() override {
        while (flushes_taken < flushes.size() && flushes[flushes_taken] <= now) {
            flushes_taken++;
            flushes_pending++;
        }
        return flushes_pending > 0;
    }
    // Answers all pending flushes at the current virtual time, then clears the count.
    void flush_done() override {
        for (; flushes_pending > 0; flushes_pending--) flush_acks.push_back(now);
    }
};

TEST(SaveWriter, CoalescesWritesOnAVirtualClock) {
    struct Case {
        const char* name;
        std::vector<microseconds> requests;
        std::vector<microseconds> expected_writes;
    };
    std::vector<microseconds> burst;
    // 200 requests 10 µs apart span 0 to 1990 µs, all well inside one 10 ms quiet window.
    for (int i = 0; i < 200; i++) burst.push_back(microseconds{10 * i});
    // The expected times imply a 10 ms quiet period after the last change. 5 ms apart: 5 + 10 = 15
    // ms. 12 ms apart: the first write comes at 10 ms, before the second change, which is written
    // at 22 ms. Burst: the first write comes at 1280 µs, the last at 1990 µs + 10 ms = 11990 µs.
    const Case cases[] = {
        {"two changes 5 ms apart", {0ms, 5ms}, {15ms}},
        {"two changes 12 ms apart", {0ms, 12ms}, {10ms, 22ms}},
        // The 129th change ends the collection at once; the rest waits for the quiet period.
        {"a burst of 200", burst, {burst[128], burst[199] + 10ms}},
        {"nothing changes", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualPort port;
        port.requests = c.requests;
        // Runs the writer loop on this thread until should_stop returns true, so no real time
        // passes.
        vantor::run_save_writer(port);
        EXPECT_EQ(port.writes, c.expected_writes);
    }
}

TEST(SaveWriter, FlushIsAnsweredAfterEarlierChangesAreWritten) {
    VirtualPort port;
    port.requests = {0ms, 11ms};
    // By the expected 10 ms quiet period, the first change was written at 10 ms, so the flush at
    // 11 ms arrives with the second change still unwritten.
    port.flushes = {11ms}; // asked for just after the second change, while the writer was idle
    vantor::run_save_writer(port);
    ASSERT_EQ(port.flush_acks.size(), 1u);
    ASSERT_FALSE(port.writes.empty());
    // The second change is covered by a write no later than the flush answer.
    EXPECT_EQ(port.writes.size(), 2u);
    EXPECT_GE(port.writes.back(), 11ms);
    EXPECT_LE(port.writes.back(), port.flush_acks[0]);
}

TEST(SaveWriter, StopWritesWhatIsStillPending) {
    class StopAtOnce final : public vantor::SaveWriterPort {
    public:
        int pending = 3;
        int written = 0;
        bool should_stop() override { return true; }
        // Returns true three times, counting pending down to 0, then false without going negative.
        bool take_write_request(milliseconds) override { return pending > 0 && pending-- > 0; }
        void write_file() override { written++; }
        bool take_flush_requests() override { return false; }
        void flush_done() override {}
    } port;
    // should_stop is true from the first call, yet the test expects all three pending requests to
    // be taken and a single file write covering them.
    vantor::run_save_writer(port);
    EXPECT_EQ(port.pending, 0);
    EXPECT_EQ(port.written, 1);
}

TEST(SaveTypes, SizesAndProbeResults) {
    struct Case {
        int32_t type;
        uint32_t size;
        uint64_t probe;
    };
    // Sizes are 512 and 2048 bytes for types 1 and 2, 32768 for type 3, and 0x20000 for types 4
    // and 5. Types 0 and 6 give 0. The probe answers 1 for type 1, 2 for types 2 and 5, and 0
    // otherwise.
    const Case cases[] = {{1, 512, 1},     {2, 2048, 2}, {3, 32768, 0}, {4, 0x20000, 0},
                          {5, 0x20000, 2}, {0, 0, 0},    {6, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        vantor::set_registered_save_type(c.type);
        EXPECT_EQ(vantor::save_data_size(c.type), c.size);
        MipsContext ctx = test_support::make_context();
        // 0xDEAD is preset so that a probe leaving v0 alone would fail even for the cases
        // expecting 0.
        ctx.r[mips_reg::v0] = 0xDEAD;
        // rdram is null, so the probe is expected to answer from the registered type alone,
        // without touching memory.
        eeprom_probe_vantor(nullptr, &ctx);
        EXPECT_EQ(ctx.r[mips_reg::v0], c.probe);
    }
}

TEST_F(SaveTest, EepromEntriesReadAndWriteAtBlockOffsets) {
    start(5);
    const uint32_t src = 0x80100003; // not word aligned: bytes travel one by one
    for (uint32_t i = 0; i < 64; i++) vantor::mem_bu(rdram, src + i) = static_cast<uint8_t>(0x40 + i);

    // Arguments go to a0..a3: a1 is the block, a2 the game address, a3 the length. Blocks are 8
    // bytes, so block 3 starts at byte 24. v0 = 0 means success.
    EXPECT_EQ(call(osEepromLongWrite_vantor, {0, 3, src, 16}).v0, 0u);
    const std::vector<uint8_t> written = save_bytes(24, 16);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(written[i], 0x40 + i);
    // Block 2 (bytes 16 to 23) is still zero, so the write began exactly at block 3.
    EXPECT_EQ(save_bytes(16, 8), std::vector<uint8_t>(8, 0));
    // a1 is an 8-bit block number: 0x105 is block 5.
    EXPECT_EQ(call(osEepromWrite_vantor, {0, 0x105, src + 32, 0}).v0, 0u);
    // Block 5 starts at byte 40, and src + 32 holds 0x60 onward, giving 0x60 to 0x67.
    EXPECT_EQ(save_bytes(40, 8), (std::vector<uint8_t>{0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}));
    EXPECT_EQ(save_bytes(48, 8), std::vector<uint8_t>(8, 0)); // nothing beyond the 8 bytes

    const uint32_t dst = 0x80200001;
    EXPECT_EQ(call(osEepromLongRead_vantor, {0, 3, dst, 16}).v0, 0u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(vantor::mem_bu(rdram, dst + i), 0x40 + i);
    // osEepromRead always moves one 8-byte block, so a3 is unused.
    EXPECT_EQ(call(osEepromRead_vantor, {0, 5, dst, 0}).v0, 0u);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(vantor::mem_bu(rdram, dst + i), 0x60 + i);
}

TEST_F(SaveTest, TransfersPastTheEndAreClippedAndZeroFilled) {
    start(1); // 512 bytes
    const uint32_t src = 0x80100000;
    for (uint32_t i = 0; i < 32; i++) vantor::mem_bu(rdram, src + i) = 0xA0;
    // Block 62 starts at byte 496 of 512.
    call(osEepromLongWrite_vantor, {0, 62, src, 32}); // 496..527: only 496..511 fit
    EXPECT_EQ(save_bytes(496, 16), std::vector<uint8_t>(16, 0xA0));

    struct Case {
        uint32_t block;
        uint32_t count;
        uint32_t copied; // bytes of 0xA0 expected, then zeros up to the transfer's length
        uint32_t length; // bytes the transfer touches
    };
    // Block 62 with 32 bytes gives 16 data bytes and 16 zeros. Block 200 starts at byte 1600,
    // wholly outside the data, so all 16 bytes are zeros. A count of 0xFFFFFFFF is cut to 512: 16
    // data bytes, then 496 zeros.
    const Case cases[] = {
        {62, 32, 16, 32},
        {200, 16, 0, 16},          // wholly beyond the data
        {62, 0xFFFFFFFF, 16, 512}, // never longer than the save data
    };
    const uint32_t dst = 0x80300000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // Prefilling 600 bytes with 0xEE shows both the zero fill and where the transfer stops.
        for (uint32_t i = 0; i < 600; i++) vantor::mem_bu(rdram, dst + i) = 0xEE;
        call(osEepromLongRead_vantor, {0, c.block, dst, c.count});
        for (uint32_t i = 0; i < c.length; i++) {
            ASSERT_EQ(vantor::mem_bu(rdram, dst + i), i < c.copied ? 0xA0 : 0x00) << i;
        }
        // The byte just past the transfer's length must keep 0xEE, so nothing is written beyond
        // it.
        EXPECT_EQ(vantor::mem_bu(rdram, dst + c.length), 0xEE);
    }
}

TEST_F(SaveTest, EepromUnderAnotherSaveTypeEndsTheProgram) {
    // Type 3 is not an EEPROM type (its probe answers 0).
    start(3);
    vantor::join_save_thread(); // death tests fork: no other thread may be running
    EXPECT_EXIT(call(osEepromRead_vantor, {0, 0, 0x80100000, 0}), testing::ExitedWithCode(1),
                "Attempted to use EEPROM saving with other save type\n.*osEepromRead_vantor");
    EXPECT_EXIT(call(osEepromLongWrite_vantor, {0, 0, 0x80100000, 8}), testing::ExitedWithCode(1),
                "Attempted to use EEPROM saving with other save type");
}

TEST_F(SaveTest, FirstStartGivesZerosAndWritesNothingUntilAChange) {
    start(2);
    EXPECT_EQ(save_bytes(0, 2048), std::vector<uint8_t>(2048, 0));
    // Switching to the same file first waits for the writer to finish a whole cycle (it
    // answers the flush only after its wait for changes): it has run and found nothing.
    ASSERT_TRUE(vantor::change_save_file("", "testgame"));
    // The file is still absent right after the switch returns, because no change was ever made.
    EXPECT_FALSE(std::filesystem::exists(game_file()));
    vantor::join_save_thread();
    // The saves folder exists once the writer has ended, even though no file was written.
    EXPECT_TRUE(std::filesystem::is_directory(saves()));
    EXPECT_FALSE(std::filesystem::exists(game_file()));
}

TEST_F(SaveTest, ChangesReachTheFileAndQuitWritesPendingOnes) {
    start(5);
    const uint32_t src = 0x80100000;
    for (uint32_t i = 0; i < 8; i++) vantor::mem_bu(rdram, src + i) = static_cast<uint8_t>(i + 1);
    // Block 1 lands at bytes 8 to 15 of the file.
    call(osEepromWrite_vantor, {0, 1, src, 0});
    const auto deadline = steady_clock::now() + 5s;
    // The real writer runs on wall-clock time, so the test polls for up to 5 s until the file
    // reaches its full 0x20000 bytes.
    while (read_bytes(game_file()).size() != 0x20000 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    std::vector<uint8_t> file = read_bytes(game_file());
    ASSERT_EQ(file.size(), 0x20000u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 16),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // A change made just before quitting is written before the writer ends.
    call(osEepromWrite_vantor, {0, 2, src, 0});
    // Joining lets the writer write the change made just before, so the file can be read
    // afterwards without polling.
    vantor::join_save_thread();
    file = read_bytes(game_file());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 24),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Writes go through testgame.bin.temp, which must be gone once a write completes.
    EXPECT_FALSE(std::filesystem::exists(saves() / "testgame.bin.temp"));
}

TEST_F(SaveTest, LoadTakesTheBackupAndKeepsBytesPastAShortFile) {
    write_file(saves() / "testgame.bin.bak", {9, 8, 7});
    start(1);
    // With only the backup present, load takes its 3 bytes and the rest of the 512 stays zero.
    EXPECT_EQ(save_bytes(0, 5), (std::vector<uint8_t>{9, 8, 7, 0, 0}));
    vantor::join_save_thread();

    const std::vector<uint8_t> ones(16, 1);
    // Sixteen ones are put into the in-memory save, then a 2-byte main file is written. Reloading
    // replaces only the first two bytes, so bytes past a short file's end keep their previous
    // values.
    vantor::write_save_bytes(ones.data(), 0, 16);
    write_file(game_file(), {5, 5});
    vantor::load_save_file();
    EXPECT_EQ(save_bytes(0, 4), (std::vector<uint8_t>{5, 5, 1, 1}));
}

// A file-size limit makes the next write come up short, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored so that exceeding the limit makes the write fail instead of ending
        // the process.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        // Only the soft limit changes, so the destructor can restore the old limit without
        // privileges.
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The old limit is restored before the signal handler, so no write can hit the lowered
        // limit while SIGXFSZ is back to its default action.
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

TEST_F(SaveTest, FailedWritesNeverReplaceTheGoodSave) {
    start(1);
    vantor::join_save_thread(); // the file functions are driven directly below
    const std::vector<uint8_t> good(512, 0x11);
    const std::vector<uint8_t> newer(512, 0x22);
    vantor::write_save_bytes(good.data(), 0, 512);
    // Establishes a good 512-byte save on disk that every failure below must leave in place.
    ASSERT_TRUE(vantor::write_save_file());

    struct Failure {
        const char* name;
        void (*arrange)(const std::filesystem::path& file);
        void (*undo)(const std::filesystem::path& file);
    };
    // A short write sets a 100-byte limit against 512 bytes to write. In the other case a
    // directory occupies the temporary file's path, so opening the file fails.
    const Failure failures[] = {
        {"short write", nullptr, nullptr},
        {"temporary file cannot be opened",
         [](const std::filesystem::path& file) { std::filesystem::create_directory(file.string() + ".temp"); },
         [](const std::filesystem::path& file) { std::filesystem::remove(file.string() + ".temp"); }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        vantor::write_save_bytes(newer.data(), 0, 512);
        bool written = true;
        testing::internal::CaptureStderr();
        if (f.arrange == nullptr) {
            FileSizeLimit limit(100);
            written = vantor::write_save_file();
        } else {
            f.arrange(game_file());
            written = vantor::write_save_file();
            f.undo(game_file());
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to write to the save file."), std::string::npos);
        EXPECT_FALSE(written);
        // The failed attempt must leave the main file byte for byte as it was.
        EXPECT_EQ(read_bytes(game_file()), good);

        // The good save comes back on the next load.
        vantor::load_save_file();
        EXPECT_EQ(save_bytes(0, 512), good);
    }

    vantor::write_save_bytes(newer.data(), 0, 512);
    ASSERT_TRUE(vantor::write_save_file());
    EXPECT_EQ(read_bytes(game_file()), newer);
    // A successful write keeps the previous file as the backup.
    EXPECT_EQ(read_bytes(saves() / "testgame.bin.bak"), good);
}

TEST_F(SaveTest, ChangeSaveFileFlushesThenSwitches) {
    start(5);
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    vantor::write_save_bytes(data.data(), 100, 4);
    // Data written just before the switch must be flushed to the old file before the switch
    // returns.
    ASSERT_TRUE(vantor::change_save_file("my_mod", "quicksave"));
    // No waiting here: the change was written before the switch returned.
    const std::vector<uint8_t> old_file = read_bytes(game_file());
    ASSERT_EQ(old_file.size(), 0x20000u);
    EXPECT_EQ(std::vector<uint8_t>(old_file.begin() + 100, old_file.begin() + 104), data);

    EXPECT_EQ(vantor::get_save_file_path(), saves() / "my_mod" / "quicksave.bin");
    EXPECT_EQ(save_bytes(100, 4), std::vector<uint8_t>(4, 0)); // a new file starts empty
    EXPECT_TRUE(std::filesystem::is_directory(saves() / "my_mod"));

    // Back to the game's own save, which is loaded again.
    ASSERT_TRUE(vantor::change_save_file("", "testgame"));
    // Switching back reloads the game's file, which holds the four bytes flushed earlier.
    EXPECT_EQ(save_bytes(100, 4), data);
}

TEST_F(SaveTest, ChangeSaveFileWithoutAWriterDoesNotWait) {
    start(1);
    vantor::join_save_thread();
    const std::vector<uint8_t> data = {7, 7};
    vantor::write_save_bytes(data.data(), 0, 2);
    // With no writer thread, the switch writes the current save itself and returns at once.
    ASSERT_TRUE(vantor::change_save_file("other_mod", "slot"));
    const std::vector<uint8_t> old_file = read_bytes(game_file());
    // Type 1 writes exactly 512 bytes.
    ASSERT_EQ(old_file.size(), 512u);
    EXPECT_EQ(old_file[0], 7);
}

TEST_F(SaveTest, SaveNamesThatLeaveTheSavesFolderAreRefused) {
    start(1);
    const std::filesystem::path before = vantor::get_save_file_path();
    struct Case {
        const char* subfolder;
        const char* name;
        bool accepted;
    };
    // Accepted: names with spaces and dots, and an empty subfolder, which means the saves folder
    // itself. Refused: empty names, "..", forward or back slashes, absolute paths, drive-letter
    // colons, and a newline, in either the subfolder or the name.
    const Case cases[] = {
        {"my_mod", "quicksave", true}, {"", "slot 1", true},           {"my.mod", "save.v2", true},
        {"my_mod", "", false},         {"my_mod", "../escape", false}, {"my_mod", "..", false},
        {"my_mod", "a/b", false},      {"my_mod", "a\\b", false},      {"my_mod", "/etc/passwd", false},
        {"my_mod", "C:save", false},   {"my_mod", "C:\\save", false},  {"my_mod", "bad\nname", false},
        {"..", "save", false},         {"../other", "save", false},    {"/tmp", "save", false},
        {"a/b", "save", false},        {"D:", "save", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subfolder) + " | " + c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(vantor::change_save_file(c.subfolder, c.name), c.accepted);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            const std::filesystem::path folder = *c.subfolder ? saves() / c.subfolder : saves();
            EXPECT_EQ(vantor::get_save_file_path(), folder / (std::string(c.name) + ".bin"));
            // Switching back after each accepted case means every case starts from the game's own
            // save.
            ASSERT_TRUE(vantor::change_save_file("", "testgame"));
        } else {
            EXPECT_NE(err.find("Refused save file name"), std::string::npos);
            // A refused name leaves the current save path unchanged.
            EXPECT_EQ(vantor::get_save_file_path(), before);
        }
    }
    // Nothing was created outside the saves folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename(), "saves");
    }
}

} // namespace
