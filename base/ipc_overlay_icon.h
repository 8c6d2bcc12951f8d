#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ipc_base.h"
#include "base/safe_refcount_object.h"
#include "platform/findersync_link/darwin_notify_center.h"
#include "platform/findersync_link/shared_defaults.h"

namespace workspace {

// The process's open shared defaults suite; replaced by initialize and init_oc_fun.
std::shared_ptr<findersync_link::SharedDefaults> shared_data();
void set_shared_data(std::shared_ptr<findersync_link::SharedDefaults> suite);

// The kernel's end of the link with the Finder extension: values out through the shared
// suite, events both ways through notifications, and the extension's heartbeat watched
// before each post.
class IPCOverlayIcon : public IPCBase {
public:
    IPCOverlayIcon();
    ~IPCOverlayIcon() override;

    int initialize();
    int uninitialize();

    int add_observer(const std::string& name, EventHandler handler) override;
    int add_observer_oc_fun(const std::string& name);
    int post_event(const std::string& name, const EventPayload& payload) override;
    int write_value(const std::string& key, const std::string& value) override;
    int write_value_oc_func(const std::string& key, const std::string& value);
    int read_value(const std::string& key, std::string& out) override;
    int read_value_oc_func(const std::string& key, std::string& out);
    int init_oc_fun(const std::string& suite_name);
    std::vector<std::string> get_key_supported() override;
    std::string get_describe_from_key(const std::string& key) override;
    int write_value_with_xml(const std::string& xml) override;

    bool check_finder_sync_alive();
    bool restart_finder_sync();
    int use_finder_sync();
    int ignore_finder_sync();
    int notify_observer(const std::string& name, const EventPayload& payload);

    int add_move_to_sync_static();
    int add_finder_sync_static(bool failed);

    // Called on the notification thread for each inbound event.
    void on_notification(const findersync_link::Notification& note);

    int fail_count() const;
    int restart_count() const;

    // Process-wide overrides for hosts and tests: the pluginkit program, the folder under
    // which suites are opened, and the notification centre (default: the shared one).
    static void set_pluginkit_program(const std::string& program);
    static void set_app_group_root(const std::string& root);
    static void set_notify_center(std::shared_ptr<findersync_link::DarwinNotifyCenter> center);

protected:
    // Seams for tests: the clock, the pauses of the posting sequence and the line sink.
    virtual int64_t current_time();
    virtual void pause_ms(int milliseconds);
    virtual int deliver_statistics(const std::string& line);

private:
    int run_pluginkit(const char* mode);
    int send_statistics(const char* type);
    bool subscribe(const std::string& name);
    static bool write_pair(const std::string& key, const std::string& value);
    bool payload_paths_allowed(const std::string& name, const std::string& path);

    std::vector<std::string> supported_keys;
    std::map<std::string, EventHandler> observers;
    int32_t fail_count_ = 0;
    int32_t restart_count_ = 0;
    const int32_t alive_seconds = 6;
    const int32_t fail_threshold = 3;
    const int32_t restart_limit = 3;
    std::shared_ptr<findersync_link::DarwinNotifyCenter> notify_center;

    // Guards observers, the counters and notify_center.
    mutable std::recursive_mutex _mutex;
    // Keeps the posting sequence of concurrent posts in order.
    std::mutex _post_mutex;
};

// The notification callback: the observer is the IPCOverlayIcon.
void darwin_observer_method(findersync_link::DarwinNotifyCenter* center, IPCOverlayIcon* observer,
                            const findersync_link::Notification& note);

}  // namespace workspace

extern base::SafeRefcountObject<workspace::IPCOverlayIcon> g_object_ipc_overlay_icon;
