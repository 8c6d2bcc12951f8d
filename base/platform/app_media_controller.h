#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/platform/now_playing_backend.h"

namespace base {
namespace platform {

// Play-control events for the player manager.
enum MediaEvent { kMediaPlay = 0, kMediaPause = 1, kMediaToggle = 2, kMediaSeek = 3 };
// Where the events go: the player manager's handle_media_message(player id, event, arg, text).
using MediaEventSink = std::function<void(int player_id, int event, int arg, const std::string& data)>;

// Publishes the playing media to the now-playing panel and turns its remote commands into
// play-control events.
class AppMediaController {
public:
    explicit AppMediaController(std::shared_ptr<NowPlayingBackend> backend);

    bool registerAppForMediaControl();
    void unregisterMediaControl();
    void setCurrentMedia(int player_id, const char* title, const char* artist, int type, double duration,
                         double elapsed, bool playing);
    void updateNowPlayingTime(double duration, double elapsed);
    void updatePlaybackRate(double rate);
    void clearCurrentMedia();
    void setNowPlayingControlsEnable(bool enable);
    void setPlaying(bool playing);
    // A remote command from the panel or a media key: 0 success, 200 command failed.
    int handleRemoteCommand(RemoteCommand command, double position = 0);
    void handleMediaEvent(int event, int arg);
    static std::string playerTypeString(int type);

    bool isRegistered() const;
    bool isPlaying() const;
    bool enableControl() const;
    int activePlayerType() const;
    int playerId() const;

    static void set_event_sink(MediaEventSink sink);

private:
    void updateAppNowPlayingInfo();
    mutable std::recursive_mutex _mutex;
    std::shared_ptr<NowPlayingBackend> _backend;
    NowPlayingInfo _info;
    bool _has_info = false;
    bool _is_registered = false;
    bool _is_playing = false;
    bool _enable_control = false;
    int _active_player_type = -1;
    int _player_id = -1;
};

// The process-wide controller's free functions.
bool initialize_media_control();
void set_current_playing_media(int player_id, const char* title, const char* artist, int type, double duration,
                               double elapsed, bool playing);
void update_play_state(int type, bool playing);
void update_play_time(int type, double duration, double elapsed);
void update_play_rate(int type, double rate);
void clear_current_media(int type);
void enable_control_panel(int type, bool enable);
void uninit_media_control();
int get_now_playing_player_id();
// The controller (null before initialize_media_control) and the panel the next one uses.
std::shared_ptr<AppMediaController> app_media_controller();
void set_now_playing_backend(std::shared_ptr<NowPlayingBackend> backend);

}  // namespace platform
}  // namespace base
