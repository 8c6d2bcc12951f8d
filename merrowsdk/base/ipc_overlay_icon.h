#pragma once

#include <map>
#include <string>
#include <vector>

#include "merrowsdk/base/ipc_base.h"

namespace merrow {

// The host's Finder-link functions.
typedef void (*IpcPostEventFunction)(const char* event, const char* payload_json);
typedef void (*IpcReadValueFunction)(const char* key, std::string& value);
typedef void (*IpcWriteValueFunction)(const char* key, const char* value);

// The engine's end of the Finder link: checks keys and events against the edition's lists
// and hands what it accepts to the host. Called on the worker loop only; no lock.
class IPCOverlayIcon : public IPCBase {
public:
    IPCOverlayIcon();

    int initialize(const char* sync_dir);
    void uninitialize() {}
    void update_sync_dir(const std::string& dir);
    int set_ipc_callback(IpcPostEventFunction post_event, IpcReadValueFunction read_value,
                         IpcWriteValueFunction write_value);

    bool add_observer(const std::string& event, Observer observer) override;
    bool post_event(const std::string& event, const Payload& payload) override;
    bool write_value(const std::string& key, const std::string& value) override;
    bool read_value(const std::string& key, std::string& out) override;
    std::vector<std::string> get_key_supported() override;
    std::string get_describe_from_key(const std::string& key) override;

    // The program run to enable the extension ("pluginkit" on PATH unless a test sets one).
    static void set_pluginkit_program(const std::string& program);

private:
    std::vector<std::string> _supported_keys;
    std::map<std::string, Observer> _observers;
    IpcPostEventFunction _post_event = nullptr;
    IpcReadValueFunction _read_value = nullptr;
    IpcWriteValueFunction _write_value = nullptr;
    std::string _last_key;
    std::string _last_value;
    std::string _last_payload;
    std::string _sync_dir;
};

}  // namespace merrow
