#include "merrowsdk/base/notify_center.h"

#include <algorithm>

#include "base/messageloop/message_loop_manager.h"

namespace base {
inline namespace engine {

std::map<NotifyEvent, std::vector<boost::shared_ptr<NotifyCenter>>> NotifyCenter::_s_map_event;
std::mutex NotifyCenter::_s_mtx;

void NotifyCenter::register_event(NotifyEvent event, const boost::shared_ptr<NotifyCenter>& subscriber) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    _s_map_event[event].push_back(subscriber);
}

void NotifyCenter::unregister(NotifyEvent event, const boost::shared_ptr<NotifyCenter>& subscriber) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    auto& list = _s_map_event[event];
    const auto found = std::find_if(list.begin(), list.end(), [&](const boost::shared_ptr<NotifyCenter>& entry) {
        return entry.get() == subscriber.get();
    });
    if (found != list.end()) {
        list.erase(found);
    }
}

template <typename Post>
void NotifyCenter::broadcast(NotifyEvent event, Post post) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    for (const auto& subscriber : _s_map_event[event]) {
        // Posting runs nothing, so no hook runs under the mutex.
        base::messageloop::post_worker_task([subscriber, post]() { post(*subscriber); });
    }
}

void NotifyCenter::notify_init_internal() {
    broadcast(NOTIFY_INIT_INTERNAL, [](NotifyCenter& s) { s.init_internal_state(); });
}
void NotifyCenter::notify_clear_internal() {
    broadcast(NOTIFY_CLEAR_INTERNAL, [](NotifyCenter& s) { s.clear_internal_state(); });
}
void NotifyCenter::notify_member_ship_change(int vip_flag) {
    broadcast(NOTIFY_MEMBER_SHIP_CHANGE, [vip_flag](NotifyCenter& s) { s.member_ship_change(vip_flag); });
}
void NotifyCenter::notify_privilege_card_changed(bool work_paid, bool life_paid, std::int64_t work_end_time,
                                                 std::int64_t life_end_time) {
    broadcast(NOTIFY_PRIVILEGE_CARD_CHANGED, [=](NotifyCenter& s) {
        s.privilege_card_changed(work_paid, life_paid, work_end_time, life_end_time);
    });
}
void NotifyCenter::notify_setting_change(const std::string& section, const std::string& option,
                                         const std::string& value) {
    broadcast(NOTIFY_SETTING_CHANGE, [=](NotifyCenter& s) { s.setting_change(section, option, value); });
}
void NotifyCenter::notify_web_invoke_arrived(const std::string& text) {
    broadcast(NOTIFY_WEB_INVOKE_ARRIVED, [text](NotifyCenter& s) { s.web_invoke_arrived(text); });
}
void NotifyCenter::notify_up_down_msg(bool upload, const boost::property_tree::ptree& message) {
    broadcast(NOTIFY_UP_DOWN_MSG, [upload, message](NotifyCenter& s) { s.up_down_msg_arrived(upload, message); });
}
void NotifyCenter::notify_enterprise_type_change(int type) {
    broadcast(NOTIFY_ENTERPRISE_TYPE_CHANGE, [type](NotifyCenter& s) { s.enterprise_type_change(type); });
}

}  // namespace engine
}  // namespace base
