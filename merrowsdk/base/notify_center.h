#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

namespace base {
inline namespace engine {

enum NotifyEvent : int {
    NOTIFY_INIT_INTERNAL = 0,
    NOTIFY_CLEAR_INTERNAL = 1,
    NOTIFY_MEMBER_SHIP_CHANGE = 2,
    NOTIFY_PRIVILEGE_CARD_CHANGED = 3,
    NOTIFY_SETTING_CHANGE = 4,
    NOTIFY_WEB_INVOKE_ARRIVED = 5,
    NOTIFY_UP_DOWN_MSG = 6,
    NOTIFY_ENTERPRISE_TYPE_CHANGE = 7,
};

// Observer base of the engine's managers. Broadcasts post each subscriber's hook to the
// worker loop in registration order; hooks never run under the table's mutex, so a hook may
// register or unregister.
class NotifyCenter {
public:
    virtual ~NotifyCenter() = default;
    virtual int init_internal_state() { return 0; }
    virtual int clear_internal_state() { return 0; }
    virtual int member_ship_change(int /*vip_flag*/) { return 0; }
    virtual int privilege_card_changed(bool, bool, std::int64_t, std::int64_t) { return 0; }
    virtual int setting_change(std::string /*section*/, std::string /*option*/, std::string /*value*/) { return 0; }
    virtual int web_invoke_arrived(const std::string& /*text*/) { return 0; }
    virtual int up_down_msg_arrived(bool, const boost::property_tree::ptree&) { return 0; }
    virtual int enterprise_type_change(int) { return 0; }

    static void register_event(NotifyEvent event, const boost::shared_ptr<NotifyCenter>& subscriber);
    static void unregister(NotifyEvent event, const boost::shared_ptr<NotifyCenter>& subscriber);

    static void notify_init_internal();
    static void notify_clear_internal();
    static void notify_member_ship_change(int vip_flag);
    static void notify_privilege_card_changed(bool work_paid, bool life_paid, std::int64_t work_end_time,
                                              std::int64_t life_end_time);
    static void notify_setting_change(const std::string& section, const std::string& option,
                                      const std::string& value);
    static void notify_web_invoke_arrived(const std::string& text);
    static void notify_up_down_msg(bool upload, const boost::property_tree::ptree& message);
    static void notify_enterprise_type_change(int type);

private:
    template <typename Post>
    static void broadcast(NotifyEvent event, Post post);

    static std::map<NotifyEvent, std::vector<boost::shared_ptr<NotifyCenter>>> _s_map_event;
    static std::mutex _s_mtx;
};

}  // namespace engine
}  // namespace base
