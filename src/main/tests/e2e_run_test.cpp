// The real program on the end-to-end cartridge, on the X display the tests run under: the
// game boots, runs its frames with sound and graphics tasks, and the program quits cleanly
// through the quit question when its window is closed. The program is `tamsel` built with
// the cartridge's hash (TAMSEL_E2E_PATH); its sound goes to SDL's disk driver, whose file
// the test reads back. The level scenario runs the same way the program built with the level
// cartridge (TAMSEL_E2E_LEVEL_PATH), whose screens lead through the game-state change into a
// level that is played in state 11.
#include "child_process.h"
#include "e2e_cartridge.h"
#include "x11_window.h"

#include <game/functions.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e_run_test {
namespace {

namespace fs = std::filesystem;
using shell_test::read_text;
using Clock = std::chrono::steady_clock;

constexpr const char* kWindowTitle = "Tamsel : Velmorant";
constexpr int kDeviceRate = 48000;
constexpr double kToneHz = 500.0;

// The last `lines` lines of `text`.
std::string tail(const std::string& text, size_t lines = 40) {
    size_t start = text.size();
    for (size_t n = 0; n <= lines && start > 0; n++) {
        const size_t at = text.rfind('\n', start - 1);
        if (at == std::string::npos) {
            return text;
        }
        start = at;
    }
    return text.substr(start);
}

// One channel of the disk driver's file: 32-bit float stereo frames.
std::vector<float> channel(const std::vector<float>& frames, size_t which) {
    std::vector<float> out;
    for (size_t i = which; i < frames.size(); i += 2) {
        out.push_back(frames[i]);
    }
    return out;
}

// The strongest frequency of `samples` at `rate` between 100 and 2000 Hz, in steps of 1 Hz
// (Goertzel's power at each). A dropout of the output on a loaded machine puts a few gaps
// in the tone; they change its power little but would add sign changes to a count of them.
double dominant_hz(const std::vector<float>& samples, int rate) {
    double best = 0.0, best_power = -1.0;
    for (int hz = 100; hz <= 2000; hz++) {
        const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / rate);
        double s1 = 0.0, s2 = 0.0;
        for (const float x : samples) {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best = hz;
        }
    }
    return best;
}

// Whether the last whole second the disk driver wrote holds the tone on both channels.
bool last_second_has_tone(const fs::path& audio) {
    const size_t count = (fs::exists(audio) ? fs::file_size(audio) / sizeof(float) : 0) & ~size_t(1);
    if (count < size_t(2 * kDeviceRate)) {
        return false;
    }
    std::vector<float> second(2 * kDeviceRate);
    std::ifstream file(audio, std::ios::binary);
    file.seekg(static_cast<std::streamoff>((count - second.size()) * sizeof(float)));
    file.read(reinterpret_cast<char*>(second.data()), static_cast<std::streamsize>(second.size() * sizeof(float)));
    for (size_t c = 0; c < 2; c++) {
        const std::vector<float> samples = channel(second, c);
        float peak = 0.0f;
        for (const float x : samples) {
            peak = std::max(peak, std::fabs(x));
        }
        if (!(peak > 0.05f) || std::abs(dominant_hz(samples, kDeviceRate) - kToneHz) > kToneHz * 0.03) {
            return false;
        }
    }
    return true;
}

// The visible part of a window's contents (clipped to the screen, which a window larger
// than the screen of the virtual X server exceeds): its colours, and where it lies in the
// window.
struct Picture {
    int width = 0;
    int height = 0;
    int left = 0; // window coordinates of the first pixel
    int top = 0;
    int window_width = 0;
    int window_height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB
    uint32_t colour(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    // Brightness, r + g + b.
    int at(int x, int y) const {
        const uint32_t c = colour(x, y);
        return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
    }
};

Picture capture(Display* display, Window window) {
    Picture picture;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return picture;
    }
    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int width = std::min(x + attributes.width, screen_width) - left;
    const int height = std::min(y + attributes.height, screen_height) - top;
    if (width <= 0 || height <= 0) {
        return picture;
    }
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.left = left - x;
    picture.top = top - y;
    picture.window_width = attributes.width;
    picture.window_height = attributes.height;
    picture.rgb.resize(static_cast<size_t>(width) * height);
    for (int py = 0; py < height; py++) {
        for (int px = 0; px < width; px++) {
            picture.rgb[static_cast<size_t>(py) * width + px] =
                static_cast<uint32_t>(XGetPixel(image, px, py)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return picture;
}

struct Colour {
    int r, g, b;
};

// The darkest a shaded colour may be and still count as lit.
constexpr int kColourToleranceOfShading = 16;

// Whether the pixel is within `tolerance` of the colour in each channel.
bool near(uint32_t pixel, Colour c, int tolerance) {
    return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - c.r) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 8) & 0xFF) - c.g) <= tolerance &&
           std::abs(static_cast<int>(pixel & 0xFF) - c.b) <= tolerance;
}

// An RGBA 5551 palette entry as the colour of a window pixel.
Colour colour_of_5551(uint16_t entry) {
    const auto expand = [](int five) { return (five << 3) | (five >> 2); };
    return {expand((entry >> 11) & 31), expand((entry >> 6) & 31), expand((entry >> 1) & 31)};
}

// Whether the pixel has the colour's hue, lit more or less brightly by the game's shading:
// its strongest channel is the colour's, well above the clear colour.
bool same_hue(uint32_t pixel, Colour c) {
    const int channel[3] = {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                            static_cast<int>(pixel & 0xFF)};
    const int wanted[3] = {c.r, c.g, c.b};
    const int strongest = static_cast<int>(std::max_element(wanted, wanted + 3) - wanted);
    for (int i = 0; i < 3; i++) {
        if (i != strongest && channel[i] * 2 > channel[strongest]) {
            return false;
        }
    }
    return channel[strongest] > 3 * kColourToleranceOfShading;
}

// A rectangle in window coordinates, right and bottom excluded.
struct Box {
    double left, top, right, bottom;
    bool contains(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
    Box grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
};

// Where a rectangle of the game's screen (in its pixels, the screen `screen_width` x
// `screen_height`) lies in the window: the game's 4:3 picture is as high as the window and
// stands in its middle.
Box window_box(const Picture& p, double x, double y, double w, double h, double screen_width, double screen_height) {
    const double game_width = p.window_height * 4.0 / 3.0;
    const double sx = game_width / screen_width, sy = p.window_height / screen_height;
    const double left = (p.window_width - game_width) / 2.0;
    return {left + x * sx, y * sy, left + (x + w) * sx, (y + h) * sy};
}

// The count of visible pixels inside `inside` that are not near `colour`, and of those outside
// `outside` (which holds `inside`) that are not near `background`.
struct Misses {
    long inside = 0, inside_total = 0, outside = 0, outside_total = 0;
};
Misses count_misses(const Picture& p, const Box& inside, Colour colour, const Box& outside, Colour background,
                    int tolerance) {
    Misses m;
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            const double wx = p.left + x + 0.5, wy = p.top + y + 0.5;
            const uint32_t pixel = p.colour(x, y);
            if (inside.contains(wx, wy)) {
                m.inside_total++;
                m.inside += near(pixel, colour, tolerance) ? 0 : 1;
            } else if (!outside.contains(wx, wy)) {
                m.outside_total++;
                m.outside += near(pixel, background, tolerance) ? 0 : 1;
            }
        }
    }
    return m;
}

// Pixels of text or frame lines (bright) in the middle third of the picture, where the quit
// question's box stands.
int bright_in_middle(const Picture& picture) {
    int count = 0;
    for (int y = picture.height / 3; y < picture.height * 2 / 3; y++) {
        for (int x = picture.width / 3; x < picture.width * 2 / 3; x++) {
            count += picture.at(x, y) > 450 ? 1 : 0;
        }
    }
    return count;
}

// The level set-up functions the game's registration lists lack, as "0x8001811C ..." (empty
// when all are there).
std::string missing_level_functions() {
    std::set<uint32_t> registered;
    for (const auto& list : game::function_lists()) {
        for (const game::FunctionEntry& entry : list) {
            registered.insert(entry.addr);
        }
    }
    std::ostringstream missing;
    for (const uint32_t addr : shell_test::kLevelSetUpFunctions) {
        if (registered.count(addr) == 0) {
            missing << " 0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << addr;
        }
    }
    return missing.str();
}

class EndToEndRun;

// What one run starts and checks: the program, its cartridge, the graphics options it runs
// with (none: the program's defaults), and what its window must show.
struct Program {
    const char* path;
    const char* image;
    const char* resolution = nullptr; // "Original", "Original2x"
    bool interpolated = false;        // 60 Hz output frames ("Manual" refresh rate) or the game's own
    void (EndToEndRun::*check_picture)(Window window, const std::function<std::string()>& log) = nullptr;
};

// How far a colour seen in the window may stray from the one the game drew: the film grain,
// dithering and filtering of the picture's output.
constexpr int kColourTolerance = 24;
constexpr Colour kClearColour{0, 0, 0};

class EndToEndRun : public testing::Test {
public:
    // The opening's two pictures, each while it is up: at the top left of the game's 320 x 480
    // screen (the display mode of the opening), in its palette colour, and the game's clear
    // colour around it. The edges are left out by two of the game's pixels, which filtering
    // and the VI's placement blur.
    void opening_pictures(Window window, const std::function<std::string()>& log) {
        struct Shown {
            const char* name;
            uint16_t entry;
        };
        for (const Shown& shown : {Shown{"first picture", shell_test::kFirstPictureColour},
                                   Shown{"second picture", shell_test::kSecondPictureColour}}) {
            SCOPED_TRACE(shown.name);
            const Colour colour = colour_of_5551(shown.entry);
            const double size = shell_test::kPictureSize;
            Misses misses;
            Picture last;
            const bool seen = shell_test::poll_until(
                std::chrono::seconds(60),
                [&] {
                    last = capture(display, window);
                    if (last.width == 0) {
                        return false;
                    }
                    const Box inner = window_box(last, 2, 2, size - 4, size - 4, 320, 480);
                    const Box outer = window_box(last, -2, -2, size + 4, size + 4, 320, 480);
                    misses = count_misses(last, inner, colour, outer, kClearColour, kColourTolerance);
                    return misses.inside_total > 0 && misses.inside == 0 && misses.outside == 0;
                },
                std::chrono::milliseconds(20));
            EXPECT_TRUE(seen) << "last capture " << last.width << " x " << last.height << ": " << misses.inside
                              << " of " << misses.inside_total << " pixels of the picture and " << misses.outside
                              << " of " << misses.outside_total << " around it are off\n"
                              << log();
        }
    }

    // The level's room: the floor's texture colour covers most of the game's picture (the
    // view looks down onto the floor over the player: from its far edge, a quarter of the
    // way down, to the bottom), lit well above the clear colour.
    void level_room(Window window, const std::function<std::string()>& log) {
        const Colour floor = colour_of_5551(shell_test::kRoomColour);
        long shown = 0, total = 0;
        const bool seen = shell_test::poll_until(
            std::chrono::seconds(60),
            [&] {
                const Picture p = capture(display, window);
                const Box game = window_box(p, 0, 0, 320, 480, 320, 480);
                shown = total = 0;
                for (int y = 0; y < p.height; y++) {
                    for (int x = 0; x < p.width; x++) {
                        if (game.contains(p.left + x + 0.5, p.top + y + 0.5)) {
                            total++;
                            shown += same_hue(p.colour(x, y), floor) ? 1 : 0;
                        }
                    }
                }
                return total > 0 && shown * 2 > total;
            },
            std::chrono::milliseconds(100));
        EXPECT_TRUE(seen) << "the room's colour shows in " << shown << " of " << total << " pixels\n" << log();
        if (HasFailure()) {
            return;
        }
        // Start (Return on the keyboard) pauses the game, and the heads-up display's panels
        // slide in. Panel 0 shows its yellow icon, 16 x 32 pixels of the 320 x 480 screen at
        // y 34, anchored to the right edge of the picture, which on this 16:9 window is the
        // window's: its right edge lies 40 of the screen's pixels from it. A screen pixel is
        // twice as wide as high in the window (480 lines in a 4:3 picture), so the icon is
        // square there.
        const Colour yellow = colour_of_5551(shell_test::kPanelColour);
        Box panel{};
        double sy = 0;
        const auto panel_placed = [&] {
            const Picture p = capture(display, window);
            panel = {1e9, 1e9, -1e9, -1e9};
            for (int y = 0; y < p.height; y++) {
                for (int x = 0; x < p.width; x++) {
                    if (near(p.colour(x, y), yellow, kColourTolerance)) {
                        panel = {std::min(panel.left, double(p.left + x)), std::min(panel.top, double(p.top + y)),
                                 std::max(panel.right, double(p.left + x + 1)),
                                 std::max(panel.bottom, double(p.top + y + 1))};
                    }
                }
            }
            sy = p.window_height / 480.0;
            // Within two lines of the screen, and filtering's half texel at each edge.
            const auto about = [&](double seen, double lines) { return std::abs(seen - lines * sy) <= 3 * sy; };
            return panel.right > panel.left && about(panel.top, 34) && about(panel.bottom - panel.top, 32) &&
                   about(panel.right - panel.left, 2 * 16) && about(p.window_width - panel.right, 2 * 40);
        };
        // Return is held until the panel's colour shows (pressed anew if nothing shows for ten
        // seconds), then the panel has its time to slide into place.
        shell_test::hold_key_until(
            display, window, XK_Return, std::chrono::seconds(60),
            [&] {
                panel_placed();
                return panel.right > panel.left;
            },
            std::chrono::seconds(10));
        const bool placed =
            shell_test::poll_until(std::chrono::seconds(20), panel_placed, std::chrono::milliseconds(100));
        if (panel.right <= panel.left) {
            ADD_FAILURE() << "no pixel of the panel's colour in the window\n" << log();
        } else {
            EXPECT_TRUE(placed) << "the panel's icon at " << panel.left << ", " << panel.top << " to " << panel.right
                                << ", " << panel.bottom << " (vertical scale " << sy << ")\n"
                                << log();
        }
        // Start again goes on playing, with the level's tune (its sound is checked at the end);
        // the panels slide away. Held until they have, or for ten seconds: longer than any
        // frame of a busy machine.
        shell_test::hold_key_until(display, window, XK_Return, std::chrono::seconds(10), [&] {
            panel_placed();
            return panel.right <= panel.left;
        });
    }

protected:
    void SetUp() override {
        // The pictures are read off the screen: no other test's window may stand over them.
        ASSERT_FALSE(x_server.name().empty()) << x_server.error();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display on " << x_server.name();
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        base = fs::temp_directory_path() / ("tamsel_e2e_run_" + std::to_string(::getpid()));
        fs::remove_all(base);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        fs::remove_all(base);
    }

    // A portable install holding the image as the stored copy, the build's assets, and the
    // program's graphics options.
    fs::path prepare(int run, const Program& program) {
        const fs::path dir = base / std::to_string(run);
        fs::create_directories(dir / "data");
        std::ofstream(dir / "portable.txt") << "";
        if (program.resolution != nullptr) {
            std::ofstream(dir / "graphics.json")
                << R"({"api_option": "Auto", "ar_option": "Expand", "developer_mode": false, "ds_option": 0, )"
                << R"("film_grain": "On", "hpfb_option": "Off", "hr_option": "Clamp16x9", "msaa_option": "MSAA2X", )"
                << R"("res_option": ")" << program.resolution << R"(", "rr_manual_value": 60, "rr_option": ")"
                << (program.interpolated ? "Manual" : "Original") << R"(", "wm_option": "Windowed"})";
        }
        fs::create_directory_symlink(fs::path(program.path).parent_path() / "assets", dir / "assets");
        fs::copy_file(program.image, dir / "tamsel.z64");
        // No controls or player assignment: a fresh install, whose keyboard plays the first
        // player with its default keys.
        return dir;
    }

    // One run: started with the game, its picture checked, five seconds of play, the window
    // closed, the quit question confirmed. Failures carry the tail of the log.
    void run_once(int run, const Program& program) {
        SCOPED_TRACE("run " + std::to_string(run) + " at resolution " +
                     (program.resolution != nullptr ? program.resolution : "(default)") +
                     (program.interpolated ? ", 60 Hz" : ""));
        const fs::path dir = prepare(run, program);
        const fs::path audio = dir / "audio.raw";
        pid = shell_test::start_program(dir, program.path, {"--game", "tamsel"},
                                        {{"SDL_VIDEODRIVER", "x11"},
                                         {"SDL_AUDIODRIVER", "disk"},
                                         {"SDL_DISKAUDIOFILE", audio.string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()}});
        const std::function<std::string()> log = [&] {
            return tail(read_text(dir / "tamsel-log.txt")) + tail(read_text(dir / "console.txt"));
        };
        Window window = 0;
        ASSERT_TRUE(shell_test::poll_until(
            std::chrono::seconds(60),
            [&] {
                window = shell_test::find_window(display, DefaultRootWindow(display), kWindowTitle);
                return window != 0;
            },
            std::chrono::milliseconds(100)))
            << log();
        // What the game draws reaches the window (the renderer's start may take seconds on a
        // busy machine); from then on it plays for five seconds.
        (this->*program.check_picture)(window, log);
        if (HasFailure()) {
            return;
        }
        // Five seconds of play, and on a slow machine on until the tone sounds (the level's tune
        // starts after its fade-in, which takes the game's frames, not a fixed time).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        shell_test::poll_until(
            std::chrono::seconds(60), [&] { return last_second_has_tone(audio); }, std::chrono::milliseconds(500));
        const uintmax_t audio_at_close = fs::exists(audio) ? fs::file_size(audio) : 0;
        const Picture before = capture(display, window);
        // 5. The quit question's box (its text and frame) comes to stand over the picture. It
        // opens in mouse mode, without focus: the first key brings the focus back to the
        // question's own choice, "Cancel". In the first run Return then answers Cancel: the
        // box goes and the game goes on. Asked again, Left brings the focus back to Cancel,
        // Left moves it to "Quit", and Return presses it (keys may come in one slow UI frame).
        const int before_light = bright_in_middle(before);
        const auto question_light_now = [&] { return bright_in_middle(capture(display, window)); };
        const auto ask = [&] {
            shell_test::send_close(display, window);
            int question_light = 0;
            shell_test::poll_until(std::chrono::seconds(30), [&] {
                question_light = question_light_now();
                return question_light > 500 && before_light < question_light / 4;
            });
            EXPECT_GT(question_light, 500) << log();
            EXPECT_LT(before_light, question_light / 4) << log();
            // The box fades in before it takes keys: its light holds still over a few of the
            // program's frames once it is in, however slow the frames are.
            shell_test::FrameWatch frames(display, window);
            shell_test::poll_until(std::chrono::seconds(30), [&] {
                frames.mark();
                const int first = question_light_now();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
                return first > 500 && first == question_light_now();
            });
            return question_light;
        };
        const int question_light = ask();
        if (run == 0) {
            shell_test::send_keys(display, window, {XK_Return, XK_Return}, std::chrono::milliseconds(250));
            int light = question_light;
            const bool gone = shell_test::poll_until(std::chrono::seconds(30), [&] {
                light = question_light_now();
                return light < question_light / 4;
            });
            EXPECT_TRUE(gone) << "the question still stands (" << light << " bright pixels)\n" << log();
            EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the program ended on Return, Return\n" << log();
            ask();
        }
        // Keys that a slow frame lost before the box took them are sent again while the
        // question still stands.
        Clock::time_point next_keys = Clock::now();
        const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + std::chrono::seconds(30), [&] {
            if (Clock::now() >= next_keys && question_light_now() > question_light / 2) {
                shell_test::send_keys(display, window, {XK_Left, XK_Left, XK_Return}, std::chrono::milliseconds(250));
                next_keys = Clock::now() + std::chrono::seconds(5);
            }
        });
        pid = -1;

        // 1. A clean exit within the deadline.
        EXPECT_FALSE(r.timed_out) << log();
        EXPECT_EQ(r.signal, 0) << log();
        EXPECT_EQ(r.exit_status, 0) << log();

        // 2. Graphics tasks reached the renderer: its device, and the game's microcode known.
        const std::string text = read_text(dir / "tamsel-log.txt") + read_text(dir / "console.txt");
        EXPECT_NE(text.find("Device Name: "), std::string::npos) << log();

        // 3. Nothing went wrong on the way.
        // Heap refusals: the game's heap, and the runtime's heap that mods use; the renderer's
        // and the graphics interface's validation reports.
        for (const char* bad :
             {"Failed to find function", "endless stop", "Uncaught", "Unknown task", "terminate called", "Sanitizer",
              "runtime error:", "[Game] heap:", "vantor heap: refused", "No room for the vantor heap",
              "Unable to find a matching GBI", "Validation Error", "VUID-"}) {
            EXPECT_EQ(text.find(bad), std::string::npos) << bad << "\n" << log();
        }

        // 4. The tone (the opening's state sound, the level's tune) reached the output: the
        // second before the close request.
        std::vector<float> frames(fs::exists(audio) ? fs::file_size(audio) / sizeof(float) : 0);
        std::ifstream(audio, std::ios::binary)
            .read(reinterpret_cast<char*>(frames.data()), static_cast<std::streamsize>(frames.size() * sizeof(float)));
        for (size_t i = 0; i < frames.size(); i++) {
            ASSERT_TRUE(std::isfinite(frames[i]) && frames[i] >= -1.0f && frames[i] <= 1.0f)
                << "sample " << i << " is " << frames[i];
        }
        const size_t end = std::min<size_t>(frames.size(), audio_at_close / sizeof(float)) & ~size_t(1);
        ASSERT_GE(end, size_t(2 * kDeviceRate)) << "less than a second of sound before the close request\n" << log();
        const std::vector<float> second(frames.begin() + static_cast<std::ptrdiff_t>(end - 2 * kDeviceRate),
                                        frames.begin() + static_cast<std::ptrdiff_t>(end));
        for (size_t c = 0; c < 2; c++) {
            SCOPED_TRACE(c == 0 ? "left" : "right");
            const std::vector<float> samples = channel(second, c);
            float peak = 0.0f;
            for (const float s : samples) {
                peak = std::max(peak, std::fabs(s));
            }
            EXPECT_GT(peak, 0.05f);
            EXPECT_NEAR(dominant_hz(samples, kDeviceRate), kToneHz, kToneHz * 0.03);
        }
    }

    shell_test::PrivateXServer x_server;
    Display* display = nullptr;
    fs::path base;
    pid_t pid = -1;
};

TEST_F(EndToEndRun, TheGameRunsWithSoundAndGraphicsTasksAndQuitsThroughTheQuitQuestionFiveTimes) {
    // The pictures at the original resolution and twice it, each with the game's own frames
    // and with 60 Hz output frames in between; the last run with the default options.
    const auto opening = &EndToEndRun::opening_pictures;
    const Program programs[5] = {
        {TAMSEL_E2E_PATH, TAMSEL_E2E_IMAGE, "Original", false, opening},
        {TAMSEL_E2E_PATH, TAMSEL_E2E_IMAGE, "Original", true, opening},
        {TAMSEL_E2E_PATH, TAMSEL_E2E_IMAGE, "Original2x", false, opening},
        {TAMSEL_E2E_PATH, TAMSEL_E2E_IMAGE, "Original2x", true, opening},
        {TAMSEL_E2E_PATH, TAMSEL_E2E_IMAGE, nullptr, false, opening},
    };
    for (int run = 0; run < 5; run++) {
        run_once(run, programs[run]);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The level scenario: the first screen state enters the game-state change (14), which loads
// the level of game state 1 and sets up its objects, placing the player and its companion at
// their start; five seconds of state 11 (more than 100 steps) follow, and the program still
// quits cleanly. The tone is the level's tune, which the frame builder starts only in the
// loaded level once its fade-in is over.
TEST_F(EndToEndRun, TheGameEntersALevelPlaysItAndQuitsThroughTheQuitQuestion) {
    const std::string missing = missing_level_functions();
    if (!missing.empty()) {
        GTEST_SKIP() << "level set-up functions not registered:" << missing;
    }
    run_once(0, {TAMSEL_E2E_LEVEL_PATH, TAMSEL_E2E_LEVEL_IMAGE, nullptr, false, &EndToEndRun::level_room});
}

} // namespace
} // namespace e2e_run_test
