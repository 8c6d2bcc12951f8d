#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace base {
namespace messageloop {

// The six named loops of the kernel. Each is one io_context run by one thread of its own:
// jobs posted to one loop run one after another in posting order, loops run in parallel.
class MessageLoopManager {
public:
    virtual ~MessageLoopManager() = default;
    // A new reference to the loop's context; empty once the loop has been taken down.
    virtual boost::shared_ptr<boost::asio::io_context> get_worker_ios() = 0;
    virtual boost::shared_ptr<boost::asio::io_context> get_database_ios() = 0;
    virtual boost::shared_ptr<boost::asio::io_context> get_list_database_ios() = 0;
    virtual boost::shared_ptr<boost::asio::io_context> get_network_ios() = 0;
    virtual boost::shared_ptr<boost::asio::io_context> get_disk_ios() = 0;
    virtual boost::shared_ptr<boost::asio::io_context> get_logic_ios() = 0;
};

// The kernel runs all six loops; a sync engine library runs five, without the list-database
// loop (its getter answers empty and jobs posted there are dropped).
enum class LoopSet { kernel, engine };

// Starts the loops of the set, or counts one more start. False when they could not be
// started, or when they run already as the other set.
bool initialize(LoopSet loops = LoopSet::kernel);
// Counts one stop; the stop that reaches zero stops and joins every loop. Must not run on
// one of the loops' own threads.
void uninitialize();
// Empty while the loops are not running.
boost::shared_ptr<MessageLoopManager> message_loop_manager();

enum class LoopKind { worker, database, list_database, network, disk, logic };

// Posts a copy of the job to the loop; dropped (and released at once) when the loops are
// not running or that loop is gone.
void post_task(LoopKind loop, boost::function<void()> job);

template <typename Job>
void post_worker_task(Job job) {
    post_task(LoopKind::worker, boost::function<void()>(job));
}
template <typename Job>
void post_database_task(Job job) {
    post_task(LoopKind::database, boost::function<void()>(job));
}
template <typename Job>
void post_list_database_task(Job job) {
    post_task(LoopKind::list_database, boost::function<void()>(job));
}
template <typename Job>
void post_network_task(Job job) {
    post_task(LoopKind::network, boost::function<void()>(job));
}
template <typename Job>
void post_disk_task(Job job) {
    post_task(LoopKind::disk, boost::function<void()>(job));
}
template <typename Job>
void post_logic_task(Job job) {
    post_task(LoopKind::logic, boost::function<void()>(job));
}

}  // namespace messageloop
}  // namespace base
