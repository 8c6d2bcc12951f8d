#include "base/ipc_message_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/bridge_names.h"
#include "base/util/ptree_json.h"

base::SafeRefcountObject<base::IPCMessageManager> g_object_ipc_message_manager;

namespace base {
namespace {

namespace bip = boost::interprocess;

constexpr mode_t kQueueMode = 0600;

boost::posix_time::ptime one_second_from_now() {
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(1);
}

// A queue of this user's name that another user created could be read by that user; such a
// queue is never written to.
bool queue_is_private(const std::string& name) {
    struct stat info {};
    const std::string path = "/dev/shm/" + name;
    if (::stat(path.c_str(), &info) != 0) {
        return true;  // the open below reports the missing queue
    }
    return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string IPCMessageManager::kernel_queue_name() {
    return base::kernel_queue_name();
}

std::string IPCMessageManager::service_queue_name() {
    return base::bridge_queue_name();
}

BrowserCode IPCMessageManager::initialize() {
    if (!BASE_CHECK(!_ios)) {
        return 5;
    }
    _stop.store(false);
    _ios = boost::make_shared<boost::asio::io_context>();
    _work = boost::make_shared<WorkGuard>(boost::asio::make_work_guard(*_ios));
    boost::shared_ptr<boost::asio::io_context> ios = _ios;
    boost::system::error_code error = _error;
    _thread = boost::make_shared<boost::thread>([ios, error]() mutable { ios->run(error); });
    if (!BASE_CHECK(_ios && _work && _thread)) {
        return 6;
    }
    boost::shared_ptr<IPCMessageManager> self = shared_from_this();
    boost::asio::post(*_ios, [self] { self->ipc_receive(); });
    return 0;
}

void IPCMessageManager::uninitialize() {
    _stop.store(true);
    bip::message_queue::remove(kernel_queue_name().c_str());
    if (_ios) {
        try {
            _ios->stop();
        } catch (const std::exception&) {
        }
    }
    if (_thread && _thread->joinable()) {
        _thread->join();
    }
    _work.reset();
    _ios.reset();
    _thread.reset();
}

BrowserCode IPCMessageManager::ipc_send(const std::string& text) {
    (void)ipc_send_message_queue(text);
    return 0;
}

int IPCMessageManager::ipc_send_message_queue(const std::string& text) {
    try {
        const std::string name = service_queue_name();
        if (!queue_is_private(name)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "ipc_send_message_queue error[%s]",
                         "queue not owned by this user");
            return 1;
        }
        bip::message_queue queue(bip::open_only, name.c_str());
        const bool placed = queue.timed_send(text.data(), text.size(), 0, one_second_from_now());
        return placed ? 0 : 1;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "ipc_send_message_queue error[%s]", e.what());
        return 1;
    }
}

void IPCMessageManager::ipc_receive() {
    ipc_receive_message_queue();
}

void IPCMessageManager::ipc_receive_message_queue() {
    try {
        const std::string name = kernel_queue_name();
        bip::message_queue::remove(name.c_str());
        bip::permissions permissions(kQueueMode);
        bip::message_queue queue(bip::create_only, name.c_str(), kMaxMessages, kMaxMessageSize, permissions);
        std::unique_ptr<char[]> buffer(new char[kMaxMessageSize]);
        while (!_stop.load()) {
            bip::message_queue::size_type received = 0;
            unsigned int priority = 0;
            if (!queue.timed_receive(buffer.get(), kMaxMessageSize, received, priority, one_second_from_now())) {
                continue;
            }
            if (received == 0) {
                continue;
            }
            const std::string text(buffer.get(), received);
            NotifyCenter::notify_ipc_message(util::convert_string_to_ptree(text));
        }
        // A stop that came before the queue was made must not leave its name behind.
        bip::message_queue::remove(name.c_str());
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "ipc_receive_message_queue error[%s]", e.what());
    }
}

}  // namespace base
