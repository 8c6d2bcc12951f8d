#include "startupservice/base/message_loop_manager.h"

#include <array>
#include <exception>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "startupservice/base/status_code.h"

namespace base {
namespace messageloop {
inline namespace service_build {  // names of its own: both builds can share a program
namespace {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
constexpr std::size_t kLoopCount = 5;

struct Loop {
    std::shared_ptr<boost::asio::io_context> context;
    std::unique_ptr<WorkGuard> work;
    std::thread thread;
};

class Manager : public MessageLoopManager {
public:
    std::shared_ptr<boost::asio::io_context> get_worker_ios() override { return context(LoopKind::worker); }
    std::shared_ptr<boost::asio::io_context> get_database_ios() override { return context(LoopKind::database); }
    std::shared_ptr<boost::asio::io_context> get_network_ios() override { return context(LoopKind::network); }
    std::shared_ptr<boost::asio::io_context> get_disk_ios() override { return context(LoopKind::disk); }
    std::shared_ptr<boost::asio::io_context> get_logic_ios() override { return context(LoopKind::logic); }

    std::shared_ptr<boost::asio::io_context> context(LoopKind kind) {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        return _loops[static_cast<std::size_t>(kind)].context;
    }

    bool start() {
        try {
            for (Loop& loop : _loops) {
                auto context = std::make_shared<boost::asio::io_context>(1);
                {
                    std::lock_guard<std::recursive_mutex> lock(_mutex);
                    loop.context = context;
                    loop.work = std::make_unique<WorkGuard>(context->get_executor());
                }
                loop.thread = std::thread([context] {
                    // A job that throws must not end the loop.
                    for (;;) {
                        try {
                            context->run();
                            return;
                        } catch (...) {
                        }
                    }
                });
            }
        } catch (const std::exception&) {
            stop();
            return false;
        }
        return true;
    }

    // Every loop stops before any is joined; queued jobs go with their context.
    void stop() {
        for (Loop& loop : _loops)
            if (loop.context) loop.context->stop();
        for (Loop& loop : _loops)
            if (loop.thread.joinable()) {
                if (loop.thread.get_id() == std::this_thread::get_id())
                    loop.thread.detach();
                else
                    loop.thread.join();
            }
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        for (Loop& loop : _loops) {
            loop.work.reset();
            loop.context.reset();
        }
    }

private:
    std::recursive_mutex _mutex;
    std::array<Loop, kLoopCount> _loops;
};

// Made before the program's entry runs.
std::recursive_mutex g_mutex;
std::shared_ptr<Manager> g_manager;
int g_count = 0;

}  // namespace

int initialize() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_count > 0) {
        ++g_count;
        return kStatusOk;
    }
    auto manager = std::make_shared<Manager>();
    if (!manager->start()) return kStatusCreateFailed;
    g_manager = std::move(manager);
    g_count = 1;
    return kStatusOk;
}

void uninitialize() {
    std::shared_ptr<Manager> taken;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (g_count == 0 || --g_count > 0) return;
        taken.swap(g_manager);
    }
    taken->stop();
}

std::shared_ptr<MessageLoopManager> message_loop_manager() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_manager;
}

void post_task(LoopKind loop, std::function<void()> job) {
    std::shared_ptr<Manager> manager;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        manager = g_manager;
    }
    if (!manager) return;
    auto context = manager->context(loop);
    if (context) boost::asio::post(*context, std::move(job));
}

}  // namespace service_build
}  // namespace messageloop
}  // namespace base
