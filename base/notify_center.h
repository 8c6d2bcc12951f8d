#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

namespace base {

// Kernel-wide events; each has one hook and one broadcaster.
enum NotifyEvent : std::int32_t {
    NOTIFY_INIT_INTERNAL = 0,
    NOTIFY_CLEAR_INTERNAL = 1,
    NOTIFY_MEMBER_SHIP_CHANGE = 2,
    NOTIFY_PRIVILEGE_CARD_CHANGED = 3,
    NOTIFY_SETTING_CHANGE = 4,
    NOTIFY_ACTION_ARRIVED = 5,
    NOTIFY_UP_DOWN_MSG = 6,
    NOTIFY_ENTERPRISE_TYPE_CHANGE = 7,
    NOTIFY_QLM_PLUGIN_EVENT = 8,
    NOTIFY_IPC_MESSAGE = 9,
    NOTIFY_EVENT_RAISE = 10,
    NOTIFY_APP_LOCK_STATUS_CHANGE = 11,
};

// The privilege-card state.
struct PRIVILEGE_INFO {
    bool work_paid = false;
    bool life_paid = false;
    bool entertainment_paid = false;
    bool new_vip = false;
    std::int64_t work_end_time = 0;
    std::int64_t life_end_time = 0;
    std::int64_t entertainment_end_time = 0;
    std::int64_t new_vip_end_time = 0;
};

// Observer base and class-wide broadcaster. A manager overrides the hooks of the events it
// registers for (with a shared pointer to itself) and unregisters in its uninitialize.
// Broadcasters post each subscriber's hook to the worker loop, in registration order, and
// return before any hook ran; hooks never run under the table's mutex. The table holds
// strong references. Any thread may register, unregister or broadcast.
class NotifyCenter {
public:
    virtual ~NotifyCenter() = default;

    virtual BrowserCode init_internal_state() { return 0; }
    virtual BrowserCode clear_internal_state() { return 0; }
    virtual BrowserCode member_ship_change(int level);
    virtual BrowserCode privilege_card_changed(PRIVILEGE_INFO info);
    virtual BrowserCode setting_change(std::string section, std::string key, std::string value);
    virtual BrowserCode action_arrived(const std::string& text);
    virtual BrowserCode up_down_msg_arrived(bool is_download, const boost::property_tree::ptree& message);
    virtual BrowserCode enterprise_type_change(int type);
    virtual BrowserCode qlm_plugin_event(int event_id, const boost::property_tree::ptree& data);
    virtual BrowserCode ipc_message(const boost::property_tree::ptree& message);
    virtual BrowserCode event_raise(int type, const boost::property_tree::ptree& content);
    virtual BrowserCode app_lock_status_change_event(bool locked, const std::string& text);

    static void register_event(NotifyEvent event, boost::shared_ptr<NotifyCenter> subscriber);
    // Removes the earliest registration of that object for the event; absent: no change.
    static void unregister(NotifyEvent event, boost::shared_ptr<NotifyCenter> subscriber);

    static void notify_init_internal();
    static void notify_clear_internal();
    // Also raises common event 16 with {"membership_level":"<level>"}.
    static void notify_member_ship_change(int level);
    // Also raises common event 16 with an empty text.
    static void notify_privilege_card_changed(PRIVILEGE_INFO info);
    static void notify_setting_change(std::string section, std::string key, std::string value);
    static void notify_action_arrived(const std::string& text);
    static void notify_up_down_msg(bool is_download, const boost::property_tree::ptree& message);
    static void notify_enterprise_type_change(int type);
    static void notify_qlm_plugin_event(int event_id, const boost::property_tree::ptree& data);
    static void notify_ipc_message(const boost::property_tree::ptree& message);
    // Takes the content as JSON text; a text that does not parse gives an empty tree.
    static void notify_event_raise(int type, const std::string& json);
    static void notify_app_lock_status_change_event(bool locked, const std::string& text);
};

}  // namespace base
