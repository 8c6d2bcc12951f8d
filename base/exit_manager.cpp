#include "base/exit_manager.h"

#include <mutex>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "base/kernel_teardown.h"

// Weak so that programs linking the base library without the kernel still link.
#pragma weak quayforge_global_uninit_internal

namespace base {

struct ExitManager::WorkGuard {
    explicit WorkGuard(boost::asio::io_context& context) : guard(context.get_executor()) {}
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
};

boost::shared_ptr<ExitManager> ExitManager::_exit_manager;

namespace {
std::once_flag g_exit_manager_once;

void run_exit_loop(boost::shared_ptr<boost::asio::io_context> context, boost::system::error_code error) {
    context->run(error);
}
}  // namespace

ExitManager::ExitManager() = default;

ExitManager::~ExitManager() {
    if (_context) {
        try {
            _context->stop();
        } catch (...) {
        }
    }
    if (_thread && _thread->joinable() && _thread->get_id() != boost::this_thread::get_id()) {
        _thread->join();
    }
    _work.reset();
    _context.reset();
    _thread.reset();
}

boost::shared_ptr<ExitManager> ExitManager::get_instance() {
    std::call_once(g_exit_manager_once, [] { _exit_manager = boost::make_shared<ExitManager>(); });
    return _exit_manager;
}

void ExitManager::exit() {
    std::lock_guard<std::mutex> lock(_cycle_mutex);
    if (_is_exit.exchange(true)) {
        return;
    }
    _context = boost::make_shared<boost::asio::io_context>(1);
    _work = boost::make_shared<WorkGuard>(*_context);
    _thread = boost::make_shared<boost::thread>(&run_exit_loop, _context, _error);
    boost::asio::post(*_context, boost::bind(&ExitManager::clear, shared_from_this()));
}

bool ExitManager::restart() {
    std::lock_guard<std::mutex> lock(_cycle_mutex);
    if (!_is_exit.load()) {
        return true;
    }
    if (_thread && _thread->get_id() == boost::this_thread::get_id()) {
        return false;
    }
    _work.reset();  // the exit loop returns once the teardown job has run
    if (_thread && _thread->joinable()) {
        _thread->join();
    }
    _thread.reset();
    _context.reset();
    _is_exit = false;
    return true;
}

void ExitManager::clear() {
    if (&quayforge_global_uninit_internal != nullptr) {
        quayforge_global_uninit_internal();
    }
}

}  // namespace base
