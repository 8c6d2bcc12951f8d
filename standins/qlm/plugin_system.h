#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/message_loop.h"
#include "standins/qlm/ai_engine_client.h"
#include "standins/qlm/asr_client.h"
#include "standins/qlm/p2p_client.h"
#include "standins/qlm/plugin_process.h"
#include "standins/qlm/qlm_plugin_sdk.h"

namespace qlm {

// The library's one state: its settings from init, the signed-in user, the common
// parameters, and one plugin host process per service, started at init and started again
// after a crash until the crash limit closes it. Exports may come from any thread; process
// work and callbacks run on the library's own thread.
class PluginSystem {
public:
    static PluginSystem& instance();

    std::int32_t init(const char* json, PluginSDKLogCallback log, PluginSDKStatisticCallback statistic,
                      PluginSDKCommonEventCallback event);
    std::int32_t uninit();
    std::int32_t login(const char* json);
    std::int32_t logout();
    std::int32_t set_common_param(const char* json);
    std::int32_t get_offline_bundle_path(std::int32_t bundle_type, std::string& path);
    std::int32_t get_plugin_service(std::int32_t service_id, base::Packet** packet);

private:
    struct Settings {
        std::string app_cache_dir;
        std::string tmp_dir;
        std::string res_dir;
        std::string crash_report_url;
        bool enable_remote_process = true;
        bool enable_close_remote_process = true;
        int max_crash_count = 5;
    };
    struct Plugin {
        int id = 0;
        std::unique_ptr<PluginProcess> process;
        bool running = false;
        bool closed = false;
        int crashes = 0;
    };

    PluginSystem();
    ~PluginSystem();
    void start_plugin(int id);
    void on_plugin_lost(int id);
    void bind_service(int id, ipc::MessagePipe pipe);
    void reset_service(int id);
    std::string plugin_file(int id) const;
    void log(PluginSDKLogClass level, const std::string& text);
    void raise_event(std::int32_t event_id, int plugin_id);

    std::mutex _mutex;  // guards everything below but the thread's own work
    bool _initialized = false;
    Settings _settings;
    PluginSDKLogCallback _log = nullptr;
    PluginSDKStatisticCallback _statistic = nullptr;
    PluginSDKCommonEventCallback _event = nullptr;
    std::string _user_cache_dir;
    std::map<std::string, std::string> _common;
    std::map<int, Plugin> _plugins;
    std::unique_ptr<ipc::Thread> _thread;

    P2pClient _p2p;
    AIEngineClient _ai_engine;
    AsrClient _asr;
    base::Packet _p2p_packet{static_cast<plugin::P2pManager*>(&_p2p)};
    base::Packet _ai_engine_packet{static_cast<plugin::AIEngineManager*>(&_ai_engine)};
    base::Packet _asr_packet{static_cast<plugin::AsrManager*>(&_asr)};
};

}  // namespace qlm
