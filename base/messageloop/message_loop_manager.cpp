#include "base/messageloop/message_loop_manager.h"

#include <array>
#include <exception>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "base/internal_log.h"

namespace base {
namespace messageloop {
namespace {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

constexpr std::size_t kLoopCount = 6;
const char* const kLoopNames[kLoopCount] = {"worker", "database", "list_database", "network", "disk", "logic"};

// A job that throws must not take the whole process down: log it and keep the loop going.
void run_loop(boost::shared_ptr<boost::asio::io_context> context, boost::system::error_code error,
              const char* name) {
    for (;;) {
        try {
            context->run(error);
            return;
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "MessageLoop %s job exception[%s]", name, e.what());
        } catch (...) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "MessageLoop %s job exception[unknown]", name);
        }
    }
}

struct LoopSlot {
    boost::shared_ptr<boost::asio::io_context> context;
    boost::shared_ptr<WorkGuard> work;
    boost::shared_ptr<boost::thread> thread;
    boost::system::error_code error;
};

class MessageLoopManagerImpl : public MessageLoopManager {
public:
    boost::shared_ptr<boost::asio::io_context> get_worker_ios() override { return context_of(LoopKind::worker); }
    boost::shared_ptr<boost::asio::io_context> get_database_ios() override { return context_of(LoopKind::database); }
    boost::shared_ptr<boost::asio::io_context> get_list_database_ios() override {
        return context_of(LoopKind::list_database);
    }
    boost::shared_ptr<boost::asio::io_context> get_network_ios() override { return context_of(LoopKind::network); }
    boost::shared_ptr<boost::asio::io_context> get_disk_ios() override { return context_of(LoopKind::disk); }
    boost::shared_ptr<boost::asio::io_context> get_logic_ios() override { return context_of(LoopKind::logic); }

    boost::shared_ptr<boost::asio::io_context> context_of(LoopKind kind) {
        boost::recursive_mutex::scoped_lock lock(_slots_mutex);
        return _slots[static_cast<std::size_t>(kind)].context;
    }

    // Starts the set's loops; on any failure takes down what was started and answers false.
    bool start(LoopSet loops) {
        _loops = loops;
        for (std::size_t i = 0; i < kLoopCount; ++i) {
            if (!BASE_CHECK(!_slots[i].context)) {
                return false;
            }
        }
        try {
            for (std::size_t i = 0; i < kLoopCount; ++i) {
                if (loops == LoopSet::engine && i == static_cast<std::size_t>(LoopKind::list_database)) {
                    continue;
                }
                LoopSlot& slot = _slots[i];
                auto context = boost::make_shared<boost::asio::io_context>(1);
                auto work = boost::make_shared<WorkGuard>(context->get_executor());
                {
                    boost::recursive_mutex::scoped_lock lock(_slots_mutex);
                    slot.context = context;
                    slot.work = work;
                }
                slot.thread = boost::make_shared<boost::thread>(&run_loop, context, slot.error, kLoopNames[i]);
            }
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "MessageLoopManagerImpl::start exception[%s]", e.what());
            stop();
            return false;
        }
        return true;
    }

    // Stops every loop first, so that no loop goes on running its queue while an earlier
    // one is joined; then joins them in slot order and releases their members. Queued jobs
    // are destroyed with their context, never run.
    void stop() {
        for (LoopSlot& slot : _slots) {
            if (slot.context) {
                try {
                    slot.context->stop();
                } catch (...) {
                }
            }
        }
        for (LoopSlot& slot : _slots) {
            if (slot.thread && slot.thread->joinable()) {
                // A loop cannot join itself: its thread ends on its own once the job returns.
                if (!BASE_CHECK(slot.thread->get_id() != boost::this_thread::get_id())) {
                    slot.thread->detach();
                } else {
                    slot.thread->join();
                }
            }
        }
        for (LoopSlot& slot : _slots) {
            boost::shared_ptr<WorkGuard> work;
            boost::shared_ptr<boost::asio::io_context> context;
            {
                boost::recursive_mutex::scoped_lock lock(_slots_mutex);
                work.swap(slot.work);
                context.swap(slot.context);
            }
            work.reset();
            context.reset();
            slot.thread.reset();
        }
    }

    LoopSet loops() const { return _loops; }

private:
    LoopSet _loops = LoopSet::kernel;
    // Guards the slot pointers against getters running while the loops are taken down.
    boost::recursive_mutex _slots_mutex;
    std::array<LoopSlot, kLoopCount> _slots;
};

boost::recursive_mutex g_message_loop_mutex;
boost::shared_ptr<MessageLoopManagerImpl> g_message_loop_manager;
int g_message_loop_refcount = 0;

}  // namespace

bool initialize(LoopSet loops) {
    boost::recursive_mutex::scoped_lock lock(g_message_loop_mutex);
    if (g_message_loop_refcount != 0) {
        if (!BASE_CHECK(g_message_loop_manager && g_message_loop_manager->loops() == loops)) {
            return false;
        }
        ++g_message_loop_refcount;
        return true;
    }
    if (!BASE_CHECK(!g_message_loop_manager)) {
        return false;
    }
    g_message_loop_manager = boost::make_shared<MessageLoopManagerImpl>();
    if (!BASE_CHECK(g_message_loop_manager)) {
        return false;
    }
    if (!g_message_loop_manager->start(loops)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "g_message_loop_manager->initialize error=%d", 0);
        g_message_loop_manager.reset();
        return false;
    }
    g_message_loop_refcount = 1;
    return true;
}

void uninitialize() {
    boost::shared_ptr<MessageLoopManagerImpl> taken;
    {
        boost::recursive_mutex::scoped_lock lock(g_message_loop_mutex);
        // A stop without a start changes nothing, so the count never goes below zero.
        if (g_message_loop_refcount <= 0) {
            return;
        }
        if (--g_message_loop_refcount == 0) {
            taken.swap(g_message_loop_manager);
        }
    }
    if (taken) {
        taken->stop();
    }
}

boost::shared_ptr<MessageLoopManager> message_loop_manager() {
    boost::recursive_mutex::scoped_lock lock(g_message_loop_mutex);
    if (g_message_loop_refcount == 0) {
        return boost::shared_ptr<MessageLoopManager>();
    }
    return g_message_loop_manager;
}

void post_task(LoopKind loop, boost::function<void()> job) {
    boost::shared_ptr<boost::asio::io_context> context;
    {
        boost::shared_ptr<MessageLoopManager> manager = message_loop_manager();
        if (!manager) {
            return;
        }
        context = static_cast<MessageLoopManagerImpl*>(manager.get())->context_of(loop);
    }
    if (!context) {
        return;
    }
    boost::asio::post(*context, std::move(job));
}

}  // namespace messageloop
}  // namespace base
