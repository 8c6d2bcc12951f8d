#pragma once

#include <atomic>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/thread.hpp>

#include "base/browser_code.h"
#include "base/notify_center.h"
#include "base/safe_refcount_object.h"

namespace base {

// The kernel's end of the two message queues shared with the local HTTPS service. A private
// thread receives JSON texts from the kernel's queue and broadcasts each as an IPC-message
// event; ipc_send places a text in the service's queue. Both queues carry the user id in
// their name and are readable by their owner only: they carry login tokens.
class IPCMessageManager : public NotifyCenter,
                          private boost::noncopyable,
                          public boost::enable_shared_from_this<IPCMessageManager> {
public:
    static constexpr unsigned kMaxMessages = 20;
    static constexpr std::size_t kMaxMessageSize = 1048576;

    IPCMessageManager() = default;
    ~IPCMessageManager() override = default;

    // 0 started, 5 already started, 6 the loop could not be set up.
    BrowserCode initialize();
    void uninitialize();

    // Always 0; the outcome is only logged.
    BrowserCode ipc_send(const std::string& text);
    // 0 placed in the service's queue; 1 queue missing or not ours, too long, or one second
    // passed with the queue full.
    int ipc_send_message_queue(const std::string& text);

    void ipc_receive();
    void ipc_receive_message_queue();

    // Mach-port entry points; nothing to do on this platform.
    int create_mach_port() { return 0; }
    int ipc_send_mach_msg(const std::string&) { return 0; }
    void ipc_receive_mach_msg() {}

    // Queue names of the current user: the one the kernel reads, the one the service reads.
    static std::string kernel_queue_name();
    static std::string service_queue_name();

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::shared_ptr<boost::asio::io_context> _ios;
    boost::shared_ptr<WorkGuard> _work;
    boost::shared_ptr<boost::thread> _thread;
    boost::system::error_code _error;
    std::atomic<bool> _stop{false};
};

}  // namespace base

extern base::SafeRefcountObject<base::IPCMessageManager> g_object_ipc_message_manager;
