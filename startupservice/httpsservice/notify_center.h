#pragma once

// The bridge's own subscriber registry: every message from the main application is passed
// to the live request processors (one of them may be waiting for its answer). Delivery is
// on the caller's thread, with the registry's lock held.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace service {

enum class NotifyEvent { ipc_message = 1 };

class NotifyCenter {
public:
    virtual ~NotifyCenter() = default;

    // Must return quickly and must not register or unregister: the lock is held.
    virtual int ipc_message(const std::string& text);

    static void register_event(NotifyEvent event, const std::shared_ptr<NotifyCenter>& subscriber);
    // Removes the first entry for that object; the event goes when its list is empty.
    static void unregister(NotifyEvent event, const std::shared_ptr<NotifyCenter>& subscriber);
    static void notify_ipc_message(const std::string& text);
    // Entries of one event (tests).
    static std::size_t subscriber_count(NotifyEvent event);

private:
    static std::map<NotifyEvent, std::vector<std::shared_ptr<NotifyCenter>>> _s_map_event;
    static std::mutex _s_mtx;
};

}  // namespace service
