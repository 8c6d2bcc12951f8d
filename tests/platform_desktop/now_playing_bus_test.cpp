// The now-playing panel on a D-Bus session of the test's own: the desktop's side is played by
// gdbus, dbus-send and dbus-monitor, as a panel, a media-key daemon or a headset would reach
// the player.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/app_media_controller.h"
#include "platform/mpris/mpris_now_playing.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace bp = base::platform;

namespace {

constexpr char kPath[] = "/org/mpris/MediaPlayer2";

bool connectable(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// A session bus daemon of the test's own, listening in the sandbox.
class SessionBus {
public:
    explicit SessionBus(const testkit::Sandbox& box) : _socket(box.file("bus")) {
        const std::string daemon = testkit::find_program("dbus-daemon");
        if (daemon.empty()) return;
        address = "unix:path=" + _socket;
        _daemon = std::make_unique<testkit::ChildProcess>(
            std::vector<std::string>{daemon, "--session", "--nofork", "--nopidfile", "--address=" + address},
            box.file("dbus-daemon.log"));
        up = testkit::wait_until([&] { return connectable(_socket); });
    }
    void stop() { _daemon.reset(); }

    std::string address;
    bool up = false;

private:
    std::string _socket;
    std::unique_ptr<testkit::ChildProcess> _daemon;
};

class NowPlayingBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.up) << "dbus-daemon did not start (package dbus-daemon)";
        ASSERT_FALSE(testkit::find_program("gdbus").empty()) << "gdbus is missing (package libglib2.0-bin)";
        for (const char* tool : {"dbus-send", "dbus-monitor"}) {
            ASSERT_FALSE(testkit::find_program(tool).empty()) << tool << " is missing (package dbus-bin)";
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        // The default panel: what a player manager gets with a session bus at hand.
        bp::set_now_playing_backend(nullptr);
        bp::AppMediaController::set_event_sink([this](int player, int event, int arg, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back({player, event, arg});
        });
    }
    void TearDown() override {
        bp::uninit_media_control();
        bp::set_now_playing_backend(nullptr);
        bp::AppMediaController::set_event_sink(nullptr);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Runs a peer program to its end; its output, or "exit N: output" when it failed.
    std::string run(std::vector<std::string> argv) {
        argv[0] = testkit::find_program(argv[0]);
        const std::string log = box.file("peer-" + std::to_string(++runs) + ".log");
        testkit::ChildProcess child(argv, log);
        const int code = child.wait_exit();
        const std::string out = testkit::read_file(log);
        return code == 0 ? out : "exit " + std::to_string(code) + ": " + out;
    }
    std::string call(const std::string& method, std::vector<std::string> args = {}) {
        std::vector<std::string> argv{"gdbus", "call", "--address", bus.address, "--dest", name,
                                      "--object-path", kPath, "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    std::string property(const std::string& interface, const std::string& name_of) {
        return call("org.freedesktop.DBus.Properties.Get", {interface, name_of});
    }
    std::string player(const std::string& name_of) { return property("org.mpris.MediaPlayer2.Player", name_of); }
    std::vector<std::vector<int>> take_events() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::vector<int>> out;
        out.swap(events);
        return out;
    }

    testkit::Sandbox box{"nowplaying"};
    SessionBus bus{box};
    const std::string name = "org.mpris.MediaPlayer2.TolmeraCumbrel.instance" + std::to_string(::getpid());
    std::mutex mutex;
    std::vector<std::vector<int>> events;
    int runs = 0;
};

TEST_F(NowPlayingBus, PanelShowsThePublishedMediaAndMediaKeysReachThePlayer) {
    ASSERT_TRUE(bp::initialize_media_control());
    bp::set_current_playing_media(7, "Song", "Band", 0, 200, 10, true);

    EXPECT_EQ(property("org.mpris.MediaPlayer2", "Identity"), "(<'Tolmera Cumbrel'>,)\n");
    const std::string metadata = player("Metadata");
    for (const char* part : {"'xesam:title': <'Song'>", "'xesam:artist': <['Band']>",
                             "'xesam:album': <'Tolmera Cumbrel'>", "'mpris:length': <int64 200000000>"}) {
        EXPECT_NE(metadata.find(part), std::string::npos) << part << " in " << metadata;
    }
    std::smatch track;
    ASSERT_TRUE(std::regex_search(metadata, track, std::regex("'mpris:trackid': <objectpath '([^']+)'>")))
        << metadata;
    EXPECT_EQ(player("PlaybackStatus"), "(<'Playing'>,)\n");
    EXPECT_EQ(player("Position"), "(<int64 10000000>,)\n");
    EXPECT_EQ(player("CanPlay"), "(<true>,)\n");
    EXPECT_EQ(player("CanGoNext"), "(<false>,)\n");

    struct Case {
        const char* name;
        std::string method;
        std::vector<std::string> args;
        std::vector<int> event;  // empty: none reaches the player
        const char* status_after;
    };
    const Case cases[] = {
        {"play_pause_while_playing", "PlayPause", {}, {7, 2, 0}, "Paused"},
        {"play", "Play", {}, {7, 0, 0}, "Playing"},
        {"seek_is_relative_and_drops_the_fraction", "Seek", {"2900000"}, {7, 3, 12}, "Playing"},
        {"set_position_of_this_track", "SetPosition", {track[1].str(), "30000000"}, {7, 3, 30}, "Playing"},
        {"set_position_of_another_track", "SetPosition", {"/TolmeraCumbrel/Track/999", "30000000"}, {}, "Playing"},
        {"set_position_past_the_end", "SetPosition", {track[1].str(), "300000000"}, {}, "Playing"},
        {"pause", "Pause", {}, {7, 1, 0}, "Paused"},
        {"next_has_no_command", "Next", {}, {}, "Paused"},
        {"stop_has_no_command", "Stop", {}, {}, "Paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gdbus returns once the player answered, and the event is sent before the answer.
        EXPECT_EQ(call("org.mpris.MediaPlayer2.Player." + c.method, c.args), "()\n");
        const auto expected = c.event.empty() ? std::vector<std::vector<int>>{} : std::vector<std::vector<int>>{c.event};
        EXPECT_EQ(take_events(), expected);
        EXPECT_EQ(player("PlaybackStatus"), std::string("(<'") + c.status_after + "'>,)\n");
    }

    // Controls switched off: the panel says so, and a key reaches nobody.
    bp::enable_control_panel(0, false);
    EXPECT_EQ(player("CanPlay"), "(<false>,)\n");
    EXPECT_EQ(player("CanSeek"), "(<false>,)\n");
    EXPECT_EQ(call("org.mpris.MediaPlayer2.Player.Play"), "()\n");
    EXPECT_TRUE(take_events().empty());
    EXPECT_NE(call("org.mpris.MediaPlayer2.Player.OpenUri", {"'file:///x.mp3'"}).find("NotSupported"),
              std::string::npos);
}

TEST_F(NowPlayingBus, ChangesAreAnnouncedAndTheNameGoesWithThePanel) {
    ASSERT_TRUE(bp::initialize_media_control());
    // dbus-monitor sees every change from the moment its own name is taken away (NameLost):
    // from then on it is the bus's monitor.
    testkit::ChildProcess monitor({testkit::find_program("dbus-monitor"), "--address", bus.address,
                                   "type='signal',interface='org.freedesktop.DBus.Properties'"},
                                  box.file("monitor.log"));
    const auto seen = [&](const std::string& text) {
        return testkit::wait_until(
            [&] { return testkit::read_file(box.file("monitor.log")).find(text) != std::string::npos; });
    };
    ASSERT_TRUE(seen("member=NameLost"));
    bp::set_current_playing_media(3, nullptr, nullptr, 1, 100, 5, false);
    EXPECT_TRUE(seen("string \"视频播放\""));
    // A headset's play key, through dbus-send.
    const std::string sent = run({"dbus-send", "--bus=" + bus.address, "--print-reply", "--dest=" + name, kPath,
                                  "org.mpris.MediaPlayer2.Player.Play"});
    EXPECT_EQ(sent.rfind("method return", 0), 0u) << sent;
    EXPECT_EQ(take_events(), (std::vector<std::vector<int>>{{3, 0, 0}}));
    EXPECT_TRUE(seen("string \"Playing\""));
    bp::clear_current_media(1);
    EXPECT_TRUE(seen("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    EXPECT_TRUE(seen("string \"Stopped\""));

    bp::uninit_media_control();
    bp::set_now_playing_backend(nullptr);
    EXPECT_EQ(run({"gdbus", "call", "--address", bus.address, "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name}),
              "(false,)\n");
}

TEST_F(NowPlayingBus, ABusThatGoesAwayLeavesThePlayerRunning) {
    ASSERT_TRUE(bp::initialize_media_control());
    bus.stop();
    // Neither the publishing nor the panel's end may take the process with the bus.
    bp::set_current_playing_media(5, "After", "Bus", 0, 10, 1, true);
    bp::clear_current_media(0);
    bp::uninit_media_control();
    bp::set_now_playing_backend(nullptr);
    EXPECT_EQ(bp::get_now_playing_player_id(), -1);

    // Without a session bus the panel answers that it is unavailable, and the controller runs.
    EXPECT_EQ(platform::mpris::MprisNowPlaying::connect(nullptr, "unix:path=" + box.file("nobody")), nullptr);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", box.file("empty").c_str(), 1);
    EXPECT_EQ(platform::mpris::session_bus_address(), "") << "no bus is started for the player";
    ASSERT_TRUE(bp::initialize_media_control());
    bp::set_current_playing_media(6, "Quiet", "Band", 0, 10, 1, true);
    EXPECT_EQ(bp::get_now_playing_player_id(), 6);
}

}  // namespace
