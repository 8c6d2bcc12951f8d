#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc/scoped_fd.h"

namespace ipc {

// A sequence: runs posted tasks one at a time, in order, and calls watchers of descriptors,
// all on the one thread that calls run(). Posting and quitting work from any thread; watches
// are added and removed on the loop's own thread (or before it runs).
class MessageLoop : public std::enable_shared_from_this<MessageLoop> {
public:
    using Task = std::function<void()>;
    using WatchCallback = std::function<void(uint32_t events)>;

    static std::shared_ptr<MessageLoop> create();
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // The loop that is running on the calling thread, or null.
    static std::shared_ptr<MessageLoop> current();

    // False once the loop has stopped for good; the task is then dropped.
    bool post_task(Task task);
    bool runs_tasks_on_current_thread() const;

    // Runs tasks and watchers until quit(). May be called once.
    void run();
    void quit();
    bool stopped() const { return _stopped.load(); }

    // Watches fd for the epoll events given (EPOLLIN, EPOLLOUT, ...); answers a watch id.
    int watch(int fd, uint32_t events, WatchCallback callback);
    void modify(int watch_id, uint32_t events);
    // After this returns on the loop thread, the callback is not called again.
    void unwatch(int watch_id);

private:
    MessageLoop();
    void run_tasks();
    void wake();

    ScopedFd _epoll;
    ScopedFd _wakeup;
    std::mutex _mutex;
    std::vector<Task> _tasks;
    struct Watch {
        int fd;
        std::shared_ptr<WatchCallback> callback;
    };
    std::map<int, Watch> _watches;
    int _next_watch = 1;
    std::atomic<bool> _quit{false};
    std::atomic<bool> _stopped{false};
    std::atomic<std::thread::id> _thread{};
};

// A thread that runs its own MessageLoop until stop() or destruction.
class Thread {
public:
    explicit Thread(std::string name);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start();
    // Quits the loop, waits for the thread; tasks still queued are dropped.
    void stop();
    const std::shared_ptr<MessageLoop>& loop() const { return _loop; }

private:
    std::string _name;
    std::shared_ptr<MessageLoop> _loop;
    std::thread _thread;
};

// Runs task on loop and waits until it ran (or the loop stopped). Never call it from the
// loop's own thread with a loop that is busy waiting on the caller.
void run_and_wait(const std::shared_ptr<MessageLoop>& loop, const std::function<void()>& task);

}  // namespace ipc
