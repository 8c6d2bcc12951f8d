#include "startupservice/httpsservice/notify_center.h"

namespace service {

std::map<NotifyEvent, std::vector<std::shared_ptr<NotifyCenter>>> NotifyCenter::_s_map_event;
std::mutex NotifyCenter::_s_mtx;

int NotifyCenter::ipc_message(const std::string&) { return 0; }

void NotifyCenter::register_event(NotifyEvent event, const std::shared_ptr<NotifyCenter>& subscriber) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    _s_map_event[event].push_back(subscriber);
}

void NotifyCenter::unregister(NotifyEvent event, const std::shared_ptr<NotifyCenter>& subscriber) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    auto it = _s_map_event.find(event);
    if (it == _s_map_event.end()) return;
    auto& list = it->second;
    for (auto e = list.begin(); e != list.end(); ++e) {
        if (e->get() == subscriber.get()) {
            list.erase(e);
            break;
        }
    }
    if (list.empty()) _s_map_event.erase(it);
}

void NotifyCenter::notify_ipc_message(const std::string& text) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    auto& list = _s_map_event[NotifyEvent::ipc_message];
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::shared_ptr<NotifyCenter> held = list[i];
        held->ipc_message(text);
    }
}

std::size_t NotifyCenter::subscriber_count(NotifyEvent event) {
    std::lock_guard<std::mutex> lock(_s_mtx);
    auto it = _s_map_event.find(event);
    return it == _s_map_event.end() ? 0 : it->second.size();
}

}  // namespace service
