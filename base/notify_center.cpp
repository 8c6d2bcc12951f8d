#include "base/notify_center.h"

#include <exception>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"

namespace base {
namespace {

using Subscribers = std::vector<boost::shared_ptr<NotifyCenter>>;
using boost::property_tree::ptree;

constexpr int kMembershipCommonEvent = 16;

// Built on first use, so managers may register from their own static initialisation.
boost::recursive_mutex& table_mutex() {
    static boost::recursive_mutex mutex;
    return mutex;
}

std::map<NotifyEvent, Subscribers>& table() {
    static std::map<NotifyEvent, Subscribers> map_event;
    return map_event;
}

// Posts one bound hook per subscriber of the event, in registration order.
template <typename BindHook>
void broadcast(NotifyEvent event, BindHook bind_hook) {
    boost::recursive_mutex::scoped_lock lock(table_mutex());
    const Subscribers& subscribers = table()[event];
    for (const boost::shared_ptr<NotifyCenter>& entry : subscribers) {
        const boost::shared_ptr<NotifyCenter> subscriber = entry;
        if (!subscriber) {
            continue;
        }
        messageloop::post_worker_task(bind_hook(subscriber));
    }
}

}  // namespace

BrowserCode NotifyCenter::member_ship_change(int) { return 0; }
BrowserCode NotifyCenter::privilege_card_changed(PRIVILEGE_INFO) { return 0; }
BrowserCode NotifyCenter::setting_change(std::string, std::string, std::string) { return 0; }
BrowserCode NotifyCenter::action_arrived(const std::string&) { return 0; }
BrowserCode NotifyCenter::up_down_msg_arrived(bool, const ptree&) { return 0; }
BrowserCode NotifyCenter::enterprise_type_change(int) { return 0; }
BrowserCode NotifyCenter::qlm_plugin_event(int, const ptree&) { return 0; }
BrowserCode NotifyCenter::ipc_message(const ptree&) { return 0; }
BrowserCode NotifyCenter::event_raise(int, const ptree&) { return 0; }
BrowserCode NotifyCenter::app_lock_status_change_event(bool, const std::string&) { return 0; }

void NotifyCenter::register_event(NotifyEvent event, boost::shared_ptr<NotifyCenter> subscriber) {
    boost::recursive_mutex::scoped_lock lock(table_mutex());
    table()[event].push_back(subscriber);
}

void NotifyCenter::unregister(NotifyEvent event, boost::shared_ptr<NotifyCenter> subscriber) {
    boost::shared_ptr<NotifyCenter> released;  // let go after the lock
    boost::recursive_mutex::scoped_lock lock(table_mutex());
    Subscribers& subscribers = table()[event];
    for (auto it = subscribers.begin(); it != subscribers.end(); ++it) {
        if (it->get() == subscriber.get()) {
            released = *it;
            subscribers.erase(it);
            if (subscribers.empty()) {
                table().erase(event);
            }
            return;
        }
    }
}

void NotifyCenter::notify_init_internal() {
    broadcast(NOTIFY_INIT_INTERNAL,
              [](const boost::shared_ptr<NotifyCenter>& s) { return boost::bind(&NotifyCenter::init_internal_state, s); });
}

void NotifyCenter::notify_clear_internal() {
    broadcast(NOTIFY_CLEAR_INTERNAL, [](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::clear_internal_state, s);
    });
}

void NotifyCenter::notify_member_ship_change(int level) {
    broadcast(NOTIFY_MEMBER_SHIP_CHANGE, [level](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::member_ship_change, s, level);
    });
    ptree content;
    content.put("membership_level", std::to_string(level));
    const std::string json = util::convert_ptree_to_string(content);
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "raise_common_event,type is MEMBERSHIP_CHANGEcontent is %s", json.c_str());
    (void)raise_common_event(kMembershipCommonEvent, json);
}

void NotifyCenter::notify_privilege_card_changed(PRIVILEGE_INFO info) {
    broadcast(NOTIFY_PRIVILEGE_CARD_CHANGED, [info](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::privilege_card_changed, s, info);
    });
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "raise_common_event,type is PRIVILEGE_CARD_CHANGE");
    (void)raise_common_event(kMembershipCommonEvent, std::string());
}

void NotifyCenter::notify_setting_change(std::string section, std::string key, std::string value) {
    broadcast(NOTIFY_SETTING_CHANGE, [&](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::setting_change, s, section, key, value);
    });
}

void NotifyCenter::notify_action_arrived(const std::string& text) {
    broadcast(NOTIFY_ACTION_ARRIVED, [&](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::action_arrived, s, text);
    });
}

void NotifyCenter::notify_up_down_msg(bool is_download, const ptree& message) {
    broadcast(NOTIFY_UP_DOWN_MSG, [&](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::up_down_msg_arrived, s, is_download, message);
    });
}

void NotifyCenter::notify_enterprise_type_change(int type) {
    broadcast(NOTIFY_ENTERPRISE_TYPE_CHANGE, [type](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::enterprise_type_change, s, type);
    });
}

void NotifyCenter::notify_qlm_plugin_event(int event_id, const ptree& data) {
    broadcast(NOTIFY_QLM_PLUGIN_EVENT, [&](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::qlm_plugin_event, s, event_id, data);
    });
}

void NotifyCenter::notify_ipc_message(const ptree& message) {
    broadcast(NOTIFY_IPC_MESSAGE, [&](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::ipc_message, s, message);
    });
}

void NotifyCenter::notify_event_raise(int type, const std::string& json) {
    try {
        const ptree content = util::convert_string_to_ptree(json);
        broadcast(NOTIFY_EVENT_RAISE, [&](const boost::shared_ptr<NotifyCenter>& s) {
            return boost::bind(&NotifyCenter::event_raise, s, type, content);
        });
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "NotifyCenter::notify_event_raise exception[%s]", e.what());
    }
}

void NotifyCenter::notify_app_lock_status_change_event(bool locked, const std::string& text) {
    broadcast(NOTIFY_APP_LOCK_STATUS_CHANGE, [&](const boost::shared_ptr<NotifyCenter>& s) {
        return boost::bind(&NotifyCenter::app_lock_status_change_event, s, locked, text);
    });
}

}  // namespace base
