#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/platform/now_playing_backend.h"

namespace platform {
namespace mpris {

// The now-playing panel of a Linux desktop: an MPRIS player on the session bus
// ("org.mpris.MediaPlayer2.TolmeraCumbrel.instance<pid>", object /org/mpris/MediaPlayer2).
// Desktop media keys, panels and headsets reach it as MPRIS method calls, which go to the
// command handler on the player's own bus thread (the handler's answer, 0 or 200, tells
// whether the command was taken; the bus caller is answered either way). Setters may be
// called from any thread; each change is announced with PropertiesChanged.
class MprisNowPlaying : public base::platform::NowPlayingBackend {
public:
    using CommandHandler = std::function<int(base::platform::RemoteCommand command, double position)>;

    // Joins the bus at the address (empty: the session bus of this login, from
    // DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus) and owns the player's name. Null
    // when there is no such bus or the name cannot be had.
    static std::shared_ptr<MprisNowPlaying> connect(CommandHandler handler, const std::string& address = {});
    ~MprisNowPlaying() override;
    MprisNowPlaying(const MprisNowPlaying&) = delete;
    MprisNowPlaying& operator=(const MprisNowPlaying&) = delete;

    bool available() const override { return true; }
    void set_info(const base::platform::NowPlayingInfo& info, bool has_info) override;
    void set_state(base::platform::PlaybackState state) override;
    void set_command_enabled(base::platform::RemoteCommand command, bool enabled) override;

    const std::string& bus_name() const;

    struct Bus;

private:
    MprisNowPlaying(std::shared_ptr<Bus> bus, std::thread thread);
    std::shared_ptr<Bus> _bus;
    std::thread _thread;
};

// The session bus address of this login: DBUS_SESSION_BUS_ADDRESS, else the socket
// $XDG_RUNTIME_DIR/bus when it exists; empty when there is none (no bus is started).
std::string session_bus_address();

}  // namespace mpris
}  // namespace platform
