#pragma once

#include <atomic>
#include <mutex>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace boost {
class thread;
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace base {

// Owns the process-wide exit flag and runs the kernel's teardown once per start, on a thread
// of its own, so the host's call returns at once and the teardown may join the message loops.
// A host that starts the kernel again after a teardown calls restart first.
class ExitManager : private boost::noncopyable, public boost::enable_shared_from_this<ExitManager> {
public:
    ExitManager();
    virtual ~ExitManager();

    static boost::shared_ptr<ExitManager> get_instance();

    // Starts the teardown on the first call; later calls do nothing. Returns at once.
    void exit();
    bool is_exit() const { return _is_exit.load(); }
    // The teardown job, run on the exit thread.
    void clear();
    // Readies another start: waits for a teardown still running, ends the exit thread and
    // clears the exit flag. False on the exit thread itself (the exit-finished callback),
    // which cannot wait for its own end.
    bool restart();

private:
    struct WorkGuard;

    boost::shared_ptr<boost::asio::io_context> _context;
    boost::shared_ptr<WorkGuard> _work;
    boost::shared_ptr<boost::thread> _thread;
    boost::system::error_code _error;
    std::atomic<bool> _is_exit{false};
    std::mutex _cycle_mutex;  // exit and restart, from host threads

    static boost::shared_ptr<ExitManager> _exit_manager;
};

}  // namespace base
