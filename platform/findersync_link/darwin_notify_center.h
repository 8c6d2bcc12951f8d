#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace findersync_link {

using Payload = std::map<std::string, std::string>;

// One delivered notification. carries_payload is false for a name-only post.
struct Notification {
    std::string name;
    Payload payload;
    bool carries_payload = false;
    uid_t sender_uid = static_cast<uid_t>(-1);
    pid_t sender_pid = 0;
};

// Process-wide notifications between processes of one user: every observing process binds a
// Unix datagram socket in a runtime folder that only the user can enter (0700); a post sends
// one datagram to each socket there. The receiver takes the sender's credentials from the
// kernel and drops anything not sent by a process of its own user. Callbacks run on the
// centre's own delivery thread.
class DarwinNotifyCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    explicit DarwinNotifyCenter(std::string runtime_folder);
    ~DarwinNotifyCenter();
    DarwinNotifyCenter(const DarwinNotifyCenter&) = delete;
    DarwinNotifyCenter& operator=(const DarwinNotifyCenter&) = delete;

    // The process's centre on default_runtime_folder().
    static DarwinNotifyCenter& shared();
    // $CUMBREL_NOTIFY_DIR when set, else $XDG_RUNTIME_DIR/cumbrel-notify, else
    // /tmp/cumbrel-notify-<uid>.
    static std::string default_runtime_folder();

    // Subscribes the owner to a name; false when the receiving socket cannot be made.
    bool add_observer(const void* owner, const std::string& name, Callback callback);
    // Removes every subscription of the owner; waits for a callback of it that is running on
    // another thread to return.
    void remove_observers(const void* owner);
    // Sends the name (and the payload when not null) to every observing process of this user,
    // this one included; answers how many sockets took it.
    int post(const std::string& name, const Payload* payload = nullptr);

    // Encoding of one datagram; exposed for tests of malformed input.
    static std::string encode(const std::string& name, const Payload* payload);
    static bool decode(const std::string& datagram, Notification& out);

private:
    struct Subscription {
        const void* owner;
        std::string name;
        std::shared_ptr<Callback> callback;
    };
    bool ensure_receiver();
    void receive_loop();
    void deliver(const Notification& note);

    std::string _folder;
    std::mutex _mutex;
    std::recursive_mutex _dispatch_mutex;
    std::vector<Subscription> _subscriptions;
    int _socket = -1;
    int _wake[2] = {-1, -1};
    std::string _socket_path;
    std::thread _thread;
};

}  // namespace findersync_link
