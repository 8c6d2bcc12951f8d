#pragma once

#include <memory>
#include <string>

namespace platform {
namespace sound {

// Short event sounds (the tray sound) as the desktop plays them. Implementations lock for
// themselves: any thread.
class EventSoundPlayer {
public:
    virtual ~EventSoundPlayer() = default;
    // Starts playing a sound file and returns at once; true when the sound service took it
    // (false for a missing, unreadable or undecodable file, or no sound output).
    virtual bool play_file(const std::string& path) = 0;
};

// The desktop's sound service through libcanberra. Null when no context can be made.
std::shared_ptr<EventSoundPlayer> make_canberra_player();

}  // namespace sound
}  // namespace platform
