#include "platform/mpris/mpris_now_playing.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace mpris {

using base::platform::NowPlayingInfo;
using base::platform::PlaybackState;
using base::platform::RemoteCommand;

namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr char kIdentity[] = "Tolmera Cumbrel";
constexpr int kCallTimeoutMs = 5000;

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

GDBusNodeInfo* introspection() {
    // Parsed once; the constant text always parses.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// What the panel shows, as the controller last set it.
struct State {
    bool has_info = false;
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0;
    double elapsed = 0;
    double rate = 1.0;
    std::string track_key;
    int track = 0;
    PlaybackState status = PlaybackState::stopped;
    std::map<RemoteCommand, bool> enabled;
};

std::string text_of(const NowPlayingInfo& info, const char* key) {
    const auto it = info.texts.find(key);
    return it == info.texts.end() ? std::string() : it->second;
}

double number_of(const NowPlayingInfo& info, const char* key, double fallback) {
    const auto it = info.numbers.find(key);
    return it == info.numbers.end() || !std::isfinite(it->second) ? fallback : it->second;
}

gint64 microseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return seconds >= 9.2e12 ? G_MAXINT64 : static_cast<gint64>(seconds * 1e6);
}

}  // namespace

struct MprisNowPlaying::Bus {
    CommandHandler handler;
    std::string name;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    guint root_id = 0;
    guint player_id = 0;
    std::mutex mutex;
    State state;

    ~Bus() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }

    std::string track_path() const {
        return state.has_info ? "/TolmeraCumbrel/Track/" + std::to_string(state.track) : kNoTrack;
    }

    GVariant* metadata() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track_path().c_str()));
        if (state.has_info) {
            g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state.title.c_str()));
            const char* artists[] = {state.artist.c_str(), nullptr};
            g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
            g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(state.album.c_str()));
            g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(microseconds(state.duration)));
        }
        return g_variant_builder_end(&builder);
    }

    bool enabled(RemoteCommand command) const {
        const auto it = state.enabled.find(command);
        return it != state.enabled.end() && it->second;
    }

    // A property's value now, floating; null for a name the interface does not have.
    GVariant* player_property(const std::string& name) const {
        if (name == "PlaybackStatus") {
            return g_variant_new_string(state.status == PlaybackState::playing  ? "Playing"
                                        : state.status == PlaybackState::paused ? "Paused"
                                                                                : "Stopped");
        }
        if (name == "Rate") return g_variant_new_double(state.rate);
        if (name == "Metadata") return metadata();
        if (name == "Volume") return g_variant_new_double(1.0);
        if (name == "Position") return g_variant_new_int64(microseconds(state.elapsed));
        if (name == "MinimumRate") return g_variant_new_double(std::min(1.0, state.rate));
        if (name == "MaximumRate") return g_variant_new_double(std::max(1.0, state.rate));
        if (name == "CanGoNext") return g_variant_new_boolean(enabled(RemoteCommand::next_track));
        if (name == "CanGoPrevious") return g_variant_new_boolean(enabled(RemoteCommand::previous_track));
        if (name == "CanPlay") return g_variant_new_boolean(enabled(RemoteCommand::play));
        if (name == "CanPause") return g_variant_new_boolean(enabled(RemoteCommand::pause));
        if (name == "CanSeek") return g_variant_new_boolean(enabled(RemoteCommand::change_position));
        if (name == "CanControl") return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    static GVariant* root_property(const std::string& name) {
        if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "Identity") return g_variant_new_string(kIdentity);
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // The properties whose changes are announced (Position is not, by the protocol's rule).
    std::map<std::string, GVariant*> announced() const {
        std::map<std::string, GVariant*> values;
        for (const char* name : {"PlaybackStatus", "Rate", "Metadata", "MinimumRate", "MaximumRate", "CanGoNext",
                                 "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) {
            values[name] = g_variant_ref_sink(player_property(name));
        }
        return values;
    }

    // Runs a change of the state and announces what it changed. Called under the mutex.
    template <typename Change>
    void change(Change&& apply) {
        auto before = announced();
        apply();
        auto after = announced();
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        bool any = false;
        for (auto& [name, value] : after) {
            if (!g_variant_equal(before[name], value)) {
                g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
                any = true;
            }
        }
        if (any) {
            g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                          "PropertiesChanged",
                                          g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
        } else {
            g_variant_builder_clear(&changed);
        }
        for (auto& entry : before) g_variant_unref(entry.second);
        for (auto& entry : after) g_variant_unref(entry.second);
    }

    // Hands a command to the controller; never under the mutex, since the controller calls
    // the setters back.
    void command(RemoteCommand what, double position) {
        if (handler) handler(what, position);
    }

    void on_player_method(const std::string& method, GVariant* parameters) {
        if (method == "Play") return command(RemoteCommand::play, 0);
        if (method == "Pause") return command(RemoteCommand::pause, 0);
        if (method == "PlayPause") return command(RemoteCommand::toggle_play_pause, 0);
        if (method == "Next") return command(RemoteCommand::next_track, 0);
        if (method == "Previous") return command(RemoteCommand::previous_track, 0);
        double target = -1;
        if (method == "Seek") {
            gint64 offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            std::lock_guard<std::mutex> lock(mutex);
            if (!state.has_info) return;
            target = std::max(0.0, state.elapsed + static_cast<double>(offset) / 1e6);
            if (state.duration > 0) target = std::min(target, state.duration);
        } else if (method == "SetPosition") {
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            std::lock_guard<std::mutex> lock(mutex);
            // A position for another track, or outside this one, has no effect.
            if (!state.has_info || track_path() != track || position < 0 ||
                (state.duration > 0 && static_cast<double>(position) / 1e6 > state.duration)) {
                return;
            }
            target = static_cast<double>(position) / 1e6;
        }
        // Stop has no command of its own on the controller: no effect, like an unknown key.
        if (target >= 0) command(RemoteCommand::change_position, target);
    }
};

namespace {

using BusPtr = std::shared_ptr<MprisNowPlaying::Bus>;

// The bus outlives every call: calls run on its loop thread, which holds it.
MprisNowPlaying::Bus& bus_of(gpointer user_data) { return *static_cast<MprisNowPlaying::Bus*>(user_data); }

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name,
                    const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer user_data) {
    const std::string interface_text(interface_name);
    const std::string method(method_name);
    if (interface_text == kPlayerInterface && method == "OpenUri") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "no addresses are opened");
        return;
    }
    if (interface_text == kPlayerInterface) bus_of(user_data).on_player_method(method, parameters);
    // Raise and Quit: the client has no window to raise and is not quit from outside.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name,
                          const gchar* property_name, GError** error, gpointer user_data) {
    GVariant* value = nullptr;
    if (std::string(interface_name) == kRootInterface) {
        value = MprisNowPlaying::Bus::root_property(property_name);
    } else {
        auto& bus = bus_of(user_data);
        std::lock_guard<std::mutex> lock(bus.mutex);
        value = bus.player_property(property_name);
    }
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
    return value;
}

const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, nullptr, {nullptr}};

guint register_interface(const BusPtr& bus, const char* name, GError** error) {
    return g_dbus_connection_register_object(bus->connection, kObjectPath,
                                             g_dbus_node_info_lookup_interface(introspection(), name), &kVTable,
                                             bus.get(), nullptr, error);
}

bool request_name(GDBusConnection* connection, const std::string& name) {
    GError* error = nullptr;
    // Flag 4: do not queue behind another owner.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == 1 || answer == 4;  // primary owner, or already the owner
}

void release_name(GDBusConnection* connection, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

}  // namespace

std::string session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string result = std::string("unix:path=") + escaped;
    g_free(escaped);
    return result;
}

std::shared_ptr<MprisNowPlaying> MprisNowPlaying::connect(CommandHandler handler, const std::string& address) {
    const std::string where = address.empty() ? session_bus_address() : address;
    if (where.empty()) return nullptr;
    auto bus = std::make_shared<Bus>();
    bus->handler = std::move(handler);
    bus->name = "org.mpris.MediaPlayer2.TolmeraCumbrel.instance" + std::to_string(::getpid());
    bus->context = g_main_context_new();
    bus->loop = g_main_loop_new(bus->context, FALSE);
    // Calls to the player are dispatched on the context that is current while it registers.
    g_main_context_push_thread_default(bus->context);
    GError* error = nullptr;
    bus->connection = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus->connection) {
        // A bus that goes away must not end the process.
        g_dbus_connection_set_exit_on_close(bus->connection, FALSE);
        bus->root_id = register_interface(bus, kRootInterface, &error);
        if (bus->root_id) bus->player_id = register_interface(bus, kPlayerInterface, &error);
    }
    g_main_context_pop_thread_default(bus->context);
    if (error) g_error_free(error);
    if (!bus->player_id || !request_name(bus->connection, bus->name)) {
        if (bus->connection && bus->root_id) g_dbus_connection_unregister_object(bus->connection, bus->root_id);
        if (bus->connection && bus->player_id) g_dbus_connection_unregister_object(bus->connection, bus->player_id);
        return nullptr;
    }
    std::thread thread([bus] {
        g_main_context_push_thread_default(bus->context);
        g_main_loop_run(bus->loop);
        g_main_context_pop_thread_default(bus->context);
    });
    return std::shared_ptr<MprisNowPlaying>(new MprisNowPlaying(bus, std::move(thread)));
}

MprisNowPlaying::MprisNowPlaying(std::shared_ptr<Bus> bus, std::thread thread)
    : _bus(std::move(bus)), _thread(std::move(thread)) {}

MprisNowPlaying::~MprisNowPlaying() {
    release_name(_bus->connection, _bus->name);
    g_dbus_connection_unregister_object(_bus->connection, _bus->root_id);
    g_dbus_connection_unregister_object(_bus->connection, _bus->player_id);
    // Quit from inside the loop, so that a loop that has not started yet still ends.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        _bus->loop, nullptr);
    g_source_attach(quit, _bus->context);
    g_source_unref(quit);
    // The last owner may let go inside a command on the loop thread: that thread ends by
    // itself once the command returns, and keeps the bus alive until then.
    if (_thread.get_id() == std::this_thread::get_id()) {
        _thread.detach();
    } else {
        _thread.join();
    }
}

const std::string& MprisNowPlaying::bus_name() const { return _bus->name; }

void MprisNowPlaying::set_info(const NowPlayingInfo& info, bool has_info) {
    std::lock_guard<std::mutex> lock(_bus->mutex);
    _bus->change([&] {
        State& state = _bus->state;
        state.has_info = has_info;
        if (!has_info) return;
        state.title = text_of(info, "title");
        state.artist = text_of(info, "artist");
        state.album = text_of(info, "album_title");
        state.duration = number_of(info, "playback_duration", 0);
        state.elapsed = number_of(info, "elapsed_playback_time", 0);
        // The panel's rate is never 0: a paused player says so through its status.
        const double rate = number_of(info, "playback_rate", 1.0);
        state.rate = rate > 0 ? rate : 1.0;
        // Another title, artist or player is another track, with an id of its own.
        const std::string key = state.title + '\n' + state.artist + '\n' +
                                std::to_string(number_of(info, "PlayerType", -1));
        if (key != state.track_key || state.track == 0) {
            state.track_key = key;
            ++state.track;
        }
    });
}

void MprisNowPlaying::set_state(PlaybackState state) {
    std::lock_guard<std::mutex> lock(_bus->mutex);
    _bus->change([&] { _bus->state.status = state; });
}

void MprisNowPlaying::set_command_enabled(RemoteCommand command, bool enabled) {
    std::lock_guard<std::mutex> lock(_bus->mutex);
    _bus->change([&] { _bus->state.enabled[command] = enabled; });
}

}  // namespace mpris
}  // namespace platform
