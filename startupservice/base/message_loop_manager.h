#pragma once

// The bridge build's message loops: five named loops, each one io_context run by one
// thread of its own (no list-database loop in this build). Jobs posted to one loop run one
// after another in posting order. The worker loop carries the bridge's hourly timer.

#include <functional>
#include <memory>

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace base {
namespace messageloop {
inline namespace service_build {  // names of its own: both builds can share a program

enum class LoopKind { worker, database, network, disk, logic };

class MessageLoopManager {
public:
    virtual ~MessageLoopManager() = default;
    // The loop's context; empty once the loops have been taken down.
    virtual std::shared_ptr<boost::asio::io_context> get_worker_ios() = 0;
    virtual std::shared_ptr<boost::asio::io_context> get_database_ios() = 0;
    virtual std::shared_ptr<boost::asio::io_context> get_network_ios() = 0;
    virtual std::shared_ptr<boost::asio::io_context> get_disk_ios() = 0;
    virtual std::shared_ptr<boost::asio::io_context> get_logic_ios() = 0;
};

// Starts the five loops once; later calls only count. 0, or 4 when a thread could not be made.
int initialize();
// Counts one stop; the one that reaches zero stops every loop and joins its thread. Not
// from a loop's own thread.
void uninitialize();
// Empty before initialize and after the last uninitialize.
std::shared_ptr<MessageLoopManager> message_loop_manager();

// Posts the job to the loop; dropped when the loops are not running.
void post_task(LoopKind loop, std::function<void()> job);
inline void post_worker_task(std::function<void()> job) { post_task(LoopKind::worker, std::move(job)); }
inline void post_database_task(std::function<void()> job) { post_task(LoopKind::database, std::move(job)); }
inline void post_network_task(std::function<void()> job) { post_task(LoopKind::network, std::move(job)); }
inline void post_disk_task(std::function<void()> job) { post_task(LoopKind::disk, std::move(job)); }
inline void post_logic_task(std::function<void()> job) { post_task(LoopKind::logic, std::move(job)); }

}  // namespace service_build
}  // namespace messageloop
}  // namespace base
