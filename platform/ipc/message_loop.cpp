#include "platform/ipc/message_loop.h"

#include <errno.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <stdexcept>

namespace ipc {

namespace {

thread_local std::weak_ptr<MessageLoop> t_current;
constexpr uint64_t kWakeupId = 0;

}  // namespace

std::shared_ptr<MessageLoop> MessageLoop::create() {
    return std::shared_ptr<MessageLoop>(new MessageLoop());
}

MessageLoop::MessageLoop()
    : _epoll(::epoll_create1(EPOLL_CLOEXEC)), _wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!_epoll.is_valid() || !_wakeup.is_valid()) {
        throw std::runtime_error("message loop: no epoll or eventfd");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeupId;
    ::epoll_ctl(_epoll.get(), EPOLL_CTL_ADD, _wakeup.get(), &ev);
}

MessageLoop::~MessageLoop() = default;

std::shared_ptr<MessageLoop> MessageLoop::current() { return t_current.lock(); }

bool MessageLoop::post_task(Task task) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopped.load()) {
            // Dropped outside the lock below: the task's captures may post again.
        } else {
            _tasks.push_back(std::move(task));
            task = nullptr;
        }
    }
    if (task) {
        task = nullptr;
        return false;
    }
    wake();
    return true;
}

bool MessageLoop::runs_tasks_on_current_thread() const {
    return _thread.load() == std::this_thread::get_id();
}

void MessageLoop::wake() {
    const uint64_t one = 1;
    ssize_t n = ::write(_wakeup.get(), &one, sizeof(one));
    (void)n;
}

void MessageLoop::quit() {
    _quit = true;
    wake();
}

void MessageLoop::run_tasks() {
    std::vector<Task> batch;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        batch.swap(_tasks);
    }
    for (auto& task : batch) {
        if (_quit) break;
        task();
        task = nullptr;
    }
    if (_quit) {
        batch.clear();
    }
}

void MessageLoop::run() {
    _thread = std::this_thread::get_id();
    t_current = shared_from_this();
    epoll_event events[64];
    while (!_quit) {
        int n = ::epoll_wait(_epoll.get(), events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n && !_quit; ++i) {
            if (events[i].data.u64 == kWakeupId) {
                uint64_t value;
                ssize_t r = ::read(_wakeup.get(), &value, sizeof(value));
                (void)r;
                run_tasks();
                continue;
            }
            std::shared_ptr<WatchCallback> callback;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                auto it = _watches.find(static_cast<int>(events[i].data.u64));
                if (it != _watches.end()) callback = it->second.callback;
            }
            if (callback) (*callback)(events[i].events);
        }
    }
    std::vector<Task> left;
    std::map<int, Watch> watches;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopped = true;
        left.swap(_tasks);
        watches.swap(_watches);
    }
    for (auto& [id, watch] : watches) ::epoll_ctl(_epoll.get(), EPOLL_CTL_DEL, watch.fd, nullptr);
    left.clear();
    watches.clear();
    t_current.reset();
}

int MessageLoop::watch(int fd, uint32_t events, WatchCallback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    const int id = _next_watch++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = static_cast<uint64_t>(id);
    if (::epoll_ctl(_epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return -1;
    _watches[id] = Watch{fd, std::make_shared<WatchCallback>(std::move(callback))};
    return id;
}

void MessageLoop::modify(int watch_id, uint32_t events) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _watches.find(watch_id);
    if (it == _watches.end()) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = static_cast<uint64_t>(watch_id);
    ::epoll_ctl(_epoll.get(), EPOLL_CTL_MOD, it->second.fd, &ev);
}

void MessageLoop::unwatch(int watch_id) {
    std::shared_ptr<WatchCallback> doomed;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _watches.find(watch_id);
        if (it == _watches.end()) return;
        ::epoll_ctl(_epoll.get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
        doomed = std::move(it->second.callback);
        _watches.erase(it);
    }
}

Thread::Thread(std::string name) : _name(std::move(name)), _loop(MessageLoop::create()) {}

Thread::~Thread() { stop(); }

void Thread::start() {
    if (_thread.joinable()) return;
    _thread = std::thread([this] {
        pthread_setname_np(pthread_self(), _name.substr(0, 15).c_str());
        _loop->run();
    });
}

void Thread::stop() {
    if (!_thread.joinable()) return;
    _loop->quit();
    _thread.join();
}

void run_and_wait(const std::shared_ptr<MessageLoop>& loop, const std::function<void()>& task) {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // The guard marks the wait done whether the task ran or a stopping loop dropped it.
    struct Guard {
        std::shared_ptr<State> state;
        ~Guard() {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->cv.notify_all();
        }
    };
    auto state = std::make_shared<State>();
    auto guard = std::make_shared<Guard>();
    guard->state = state;
    loop->post_task([task, guard] { task(); });
    guard.reset();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
}

}  // namespace ipc
