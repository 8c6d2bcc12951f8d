#pragma once

#include <map>
#include <string>

namespace base {
namespace platform {

// One now-playing entry: numbers and texts by key.
struct NowPlayingInfo {
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
};

enum class PlaybackState { unknown = 0, playing = 1, paused = 2, stopped = 3 };
enum class RemoteCommand { play, pause, toggle_play_pause, change_position, next_track, previous_track };

// The system's now-playing panel. The default is the desktop's MPRIS panel on the session bus;
// without a session bus it answers that it is unavailable and shows nothing. Tests record
// what would be shown.
class NowPlayingBackend {
public:
    virtual ~NowPlayingBackend() = default;
    virtual bool available() const = 0;
    // has_info false removes the entry.
    virtual void set_info(const NowPlayingInfo& info, bool has_info) = 0;
    virtual void set_state(PlaybackState state) = 0;
    virtual void set_command_enabled(RemoteCommand command, bool enabled) = 0;
};

}  // namespace platform
}  // namespace base
