#include "base/platform/app_media_controller.h"

#include <cmath>

#include "base/internal_log.h"
#include "platform/mpris/mpris_now_playing.h"

namespace base {
namespace platform {

namespace {

const char kAlbumTitle[] = "Tolmera Cumbrel";

class UnavailableNowPlaying : public NowPlayingBackend {
public:
    bool available() const override { return false; }
    void set_info(const NowPlayingInfo&, bool) override {}
    void set_state(PlaybackState) override {}
    void set_command_enabled(RemoteCommand, bool) override {}
};

std::mutex g_media_mutex;
MediaEventSink g_event_sink;
std::shared_ptr<NowPlayingBackend> g_backend;
std::shared_ptr<AppMediaController> g_controller;

}  // namespace

AppMediaController::AppMediaController(std::shared_ptr<NowPlayingBackend> backend)
    : _backend(backend ? std::move(backend) : std::make_shared<UnavailableNowPlaying>()) {}

void AppMediaController::set_event_sink(MediaEventSink sink) {
    std::lock_guard<std::mutex> lock(g_media_mutex);
    g_event_sink = std::move(sink);
}

std::string AppMediaController::playerTypeString(int type) {
    switch (type) {
        case -1: return "None";
        case 0: return "Audio";
        case 1: return "Video";
        default: return "Unknown";
    }
}

bool AppMediaController::registerAppForMediaControl() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_is_registered) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Already registered for media control");
        return true;
    }
    setNowPlayingControlsEnable(true);
    setCurrentMedia(-1, "", "", -1, 0, 0, false);
    _is_registered = true;
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "App registered for media control (handles all bluetooth/keyboard media keys)");
    return true;
}

void AppMediaController::unregisterMediaControl() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_is_registered) {
        return;
    }
    setNowPlayingControlsEnable(false);
    clearCurrentMedia();
    _is_registered = false;
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Unregistered app from media control");
}

void AppMediaController::updateAppNowPlayingInfo() {
    _backend->set_state(_is_playing ? PlaybackState::playing : PlaybackState::paused);
}

void AppMediaController::setCurrentMedia(int player_id, const char* title, const char* artist, int type,
                                         double duration, double elapsed, bool playing) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _is_playing = playing;
    _active_player_type = type;
    _player_id = player_id;
    NowPlayingInfo info;
    info.texts["title"] = title != nullptr ? title : "Unknown";
    info.texts["artist"] = artist != nullptr ? artist : (type == 0 ? "音频播放" : type == 1 ? "视频播放" : "");
    info.texts["album_title"] = kAlbumTitle;
    info.numbers["playback_duration"] = duration;
    info.numbers["elapsed_playback_time"] = elapsed;
    info.numbers["playback_rate"] = playing ? 1.0 : 0.0;
    info.numbers["PlayerType"] = type;
    _info = info;
    _has_info = true;
    _backend->set_info(_info, true);
    updateAppNowPlayingInfo();
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Updated Now Playing: %s (%s)", info.texts["title"].c_str(),
                 playerTypeString(type).c_str());
}

void AppMediaController::updateNowPlayingTime(double duration, double elapsed) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    NowPlayingInfo info = _has_info ? _info : NowPlayingInfo();
    if (elapsed >= 0) {
        info.numbers["elapsed_playback_time"] = std::floor(elapsed);
    }
    if (duration >= 0) {
        info.numbers["playback_duration"] = duration;
    }
    _info = info;
    _has_info = true;
    _backend->set_info(_info, true);
}

void AppMediaController::updatePlaybackRate(double rate) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (rate < 0) {
        return;
    }
    NowPlayingInfo info = _has_info ? _info : NowPlayingInfo();
    info.numbers["playback_rate"] = rate;
    _info = info;
    _has_info = true;
    _backend->set_info(_info, true);
}

void AppMediaController::clearCurrentMedia() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _info = NowPlayingInfo();
    _has_info = false;
    _backend->set_info(_info, false);
    _backend->set_state(PlaybackState::stopped);
    _is_playing = false;
    _player_id = -1;
    _active_player_type = -1;
}

void AppMediaController::setNowPlayingControlsEnable(bool enable) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (auto command : {RemoteCommand::play, RemoteCommand::pause, RemoteCommand::toggle_play_pause,
                         RemoteCommand::change_position}) {
        _backend->set_command_enabled(command, enable);
    }
    _backend->set_command_enabled(RemoteCommand::next_track, false);
    _backend->set_command_enabled(RemoteCommand::previous_track, false);
    _enable_control = enable;
}

void AppMediaController::setPlaying(bool playing) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _is_playing = playing;
    updateAppNowPlayingInfo();
}

int AppMediaController::handleRemoteCommand(RemoteCommand command, double position) {
    int event = -1;
    int arg = 0;
    switch (command) {
        case RemoteCommand::play: event = kMediaPlay; break;
        case RemoteCommand::pause: event = kMediaPause; break;
        case RemoteCommand::toggle_play_pause: event = kMediaToggle; break;
        case RemoteCommand::change_position:
            event = kMediaSeek;
            arg = static_cast<int>(position);
            break;
        default: return 200;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (!_enable_control) {
            return 200;
        }
    }
    handleMediaEvent(event, arg);
    return 0;
}

void AppMediaController::handleMediaEvent(int event, int arg) {
    MediaEventSink sink;
    {
        std::lock_guard<std::mutex> lock(g_media_mutex);
        sink = g_event_sink;
    }
    int player = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        player = _player_id;
    }
    if (sink) {
        sink(player, event, arg, std::string());
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (event == kMediaToggle) {
        _is_playing = !_is_playing;
    } else if (event == kMediaPause) {
        _is_playing = false;
    } else if (event == kMediaPlay) {
        _is_playing = true;
    }
    updateAppNowPlayingInfo();
}

bool AppMediaController::isRegistered() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _is_registered;
}
bool AppMediaController::isPlaying() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _is_playing;
}
bool AppMediaController::enableControl() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _enable_control;
}
int AppMediaController::activePlayerType() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _active_player_type;
}
int AppMediaController::playerId() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _player_id;
}

std::shared_ptr<AppMediaController> app_media_controller() {
    std::lock_guard<std::mutex> lock(g_media_mutex);
    return g_controller;
}

void set_now_playing_backend(std::shared_ptr<NowPlayingBackend> backend) {
    std::shared_ptr<AppMediaController> old;
    {
        std::lock_guard<std::mutex> lock(g_media_mutex);
        g_backend = std::move(backend);
        old.swap(g_controller);
    }
    // Dropped unlocked: a panel's bus thread may be waiting for the lock inside a command.
    old.reset();
}

namespace {

// The desktop's panel (MPRIS on the session bus) when there is a session bus; its commands go
// to the process's controller as the panel's remote commands.
std::shared_ptr<NowPlayingBackend> desktop_panel() {
    auto panel = ::platform::mpris::MprisNowPlaying::connect([](RemoteCommand command, double position) {
        auto controller = app_media_controller();
        return controller ? controller->handleRemoteCommand(command, position) : 200;
    });
    if (!panel) internal_log(LOG_NOTICE, BASE_LOG_TAGS, "no session bus: now-playing information is not shown");
    return panel;
}

}  // namespace

bool initialize_media_control() {
    std::shared_ptr<AppMediaController> controller;
    {
        std::lock_guard<std::mutex> lock(g_media_mutex);
        if (!g_controller) {
            g_controller = std::make_shared<AppMediaController>(g_backend ? g_backend : desktop_panel());
        }
        controller = g_controller;
    }
    return controller->registerAppForMediaControl();
}

namespace {

// The controller when it exists and the type owns the panel.
std::shared_ptr<AppMediaController> active_for(int type) {
    auto controller = app_media_controller();
    return controller && controller->activePlayerType() == type ? controller : nullptr;
}

}  // namespace

void set_current_playing_media(int player_id, const char* title, const char* artist, int type, double duration,
                               double elapsed, bool playing) {
    if (auto controller = app_media_controller()) {
        controller->setCurrentMedia(player_id, title, artist, type, duration, elapsed, playing);
    }
}

void update_play_state(int type, bool playing) {
    if (auto controller = active_for(type)) {
        controller->setPlaying(playing);
    }
}

void update_play_time(int type, double duration, double elapsed) {
    if (auto controller = active_for(type)) {
        controller->updateNowPlayingTime(duration, elapsed);
    }
}

void update_play_rate(int type, double rate) {
    if (auto controller = active_for(type)) {
        controller->updatePlaybackRate(rate);
    }
}

void clear_current_media(int type) {
    if (auto controller = active_for(type)) {
        controller->clearCurrentMedia();
    }
}

void enable_control_panel(int type, bool enable) {
    if (auto controller = active_for(type)) {
        controller->setNowPlayingControlsEnable(enable);
    }
}

void uninit_media_control() {
    if (auto controller = app_media_controller()) {
        controller->unregisterMediaControl();
    }
}

int get_now_playing_player_id() {
    auto controller = app_media_controller();
    return controller ? controller->playerId() : -1;
}

}  // namespace platform
}  // namespace base
