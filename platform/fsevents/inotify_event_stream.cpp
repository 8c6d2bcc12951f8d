#include "platform/fsevents/inotify_event_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace fsevents {
namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool is_below(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

bool entry_is_dir(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN) {
        return type == DT_DIR;
    }
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::unique_ptr<EventStream> make_event_stream() {
    return std::make_unique<InotifyEventStream>();
}

InotifyEventStream::~InotifyEventStream() {
    stop();
}

int InotifyEventStream::start(const std::string& root, double latency_seconds, EventCallback callback) {
    std::lock_guard<std::mutex> lock(_control);
    if (_thread.joinable()) {
        return EBUSY;
    }
    if (root.empty() || !callback) {
        return EINVAL;
    }
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    _inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_inotify < 0) {
        return errno;
    }
    if (::pipe2(_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        const int error = errno;
        release();
        return error;
    }
    _root = root;
    while (_root.size() > 1 && _root.back() == '/') {
        _root.pop_back();
    }
    _latency = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(latency_seconds > 0 ? latency_seconds : 0));
    _callback = std::move(callback);
    _root_watch = ::inotify_add_watch(_inotify, _root.c_str(), kWatchMask);
    if (_root_watch < 0) {
        const int error = errno;
        release();
        return error;
    }
    _dirs[_root_watch] = _root;
    add_tree(_root, false);  // only lost watches are recorded here
    _quit = false;
    _running = true;
    try {
        _thread = std::thread(&InotifyEventStream::run, this);
    } catch (const std::system_error& error) {
        _running = false;
        release();
        return error.code().value() ? error.code().value() : EAGAIN;
    }
    return 0;
}

void InotifyEventStream::stop() {
    std::lock_guard<std::mutex> lock(_control);
    if (!_thread.joinable()) {
        return;
    }
    _quit = true;
    const char byte = 1;
    (void)!::write(_wake[1], &byte, 1);
    if (_thread.get_id() == std::this_thread::get_id()) {
        return;  // asked from a delivery: the thread ends after it; a later stop joins
    }
    _thread.join();
    _running = false;
    release();
}

void InotifyEventStream::release() {
    for (int* fd : {&_inotify, &_wake[0], &_wake[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    _dirs.clear();
    _watch_count = 0;
    _moves.clear();
    _pending.clear();
    _pending_index.clear();
    _callback = nullptr;
    _root_watch = -1;
}

void InotifyEventStream::run() {
    while (!_quit.load()) {
        int timeout = -1;
        if (!_pending.empty()) {
            const auto left = _window_start + _latency - std::chrono::steady_clock::now();
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeout = ms > 0 ? static_cast<int>(ms) : 0;
        }
        struct pollfd fds[2] = {{_inotify, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (_quit.load()) {
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            read_queue();
        }
        if (!_pending.empty() && std::chrono::steady_clock::now() >= _window_start + _latency) {
            deliver();
        }
    }
}

void InotifyEventStream::read_queue() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(_inotify, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            handle(*event);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    settle_moves();
}

void InotifyEventStream::handle(const struct inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        record(_root, kMustScanSubDirs | kKernelDropped | kItemIsDir);
        return;
    }
    if (!_moves.empty() && !(event.mask & IN_MOVED_TO)) {
        // The kernel queues both halves of a rename back to back: anything else between
        // means the first half left the tree.
        settle_moves();
    }
    if (event.mask & IN_IGNORED) {
        if (_dirs.erase(event.wd) > 0) {
            _watch_count = _dirs.size();
        }
        return;
    }
    const auto found = _dirs.find(event.wd);
    if (found == _dirs.end()) {
        return;
    }
    if (event.len == 0) {
        // Changes of a watched folder itself are reported by its parent's watch; only the
        // root has no parent watch.
        if (event.wd == _root_watch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
            record(_root, kRootChanged | kItemIsDir);
        }
        return;
    }
    const std::string path = found->second + "/" + event.name;
    const bool is_dir = (event.mask & IN_ISDIR) != 0;
    const std::uint32_t kind = is_dir ? kItemIsDir : kItemIsFile;
    if (event.mask & IN_CREATE) {
        record(path, kItemCreated | kind);
        if (is_dir) {
            add_tree(path, true);
        }
    }
    if (event.mask & IN_DELETE) {
        record(path, kItemRemoved | kind);
    }
    if (event.mask & IN_MODIFY) {
        record(path, kItemModified | kind);
    }
    if (event.mask & IN_ATTRIB) {
        record(path, kItemInodeMetaMod | kind);
    }
    if (event.mask & IN_MOVED_FROM) {
        record(path, kItemRenamed | kind);
        _moves.push_back({event.cookie, path, is_dir});
    }
    if (event.mask & IN_MOVED_TO) {
        record(path, kItemRenamed | kind);
        handle_moved_to(path, event.cookie, is_dir);
    }
}

void InotifyEventStream::handle_moved_to(const std::string& path, std::uint32_t cookie, bool is_dir) {
    for (auto it = _moves.begin(); it != _moves.end(); ++it) {
        if (it->cookie == cookie) {
            const std::string from = it->path;
            _moves.erase(it);
            if (is_dir) {
                move_watches(from, path);
            }
            return;
        }
    }
    if (is_dir) {
        add_tree(path, true);  // moved in from outside the tree
    }
}

void InotifyEventStream::settle_moves() {
    // A rename whose new half never came left the tree: its folder watches are stale.
    for (const MoveOut& move : _moves) {
        if (move.is_dir) {
            drop_watches(move.path);
        }
    }
    _moves.clear();
}

bool InotifyEventStream::add_watch(const std::string& dir) {
    const int wd = ::inotify_add_watch(_inotify, dir.c_str(), kWatchMask);
    if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM) {
            record(dir, kMustScanSubDirs | kUserDropped | kItemIsDir);
        }
        return false;
    }
    _dirs[wd] = dir;
    _watch_count = _dirs.size();
    return true;
}

void InotifyEventStream::add_tree(const std::string& top, bool report) {
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        const std::string dir = std::move(stack.back());
        stack.pop_back();
        const bool watched = dir == _root;  // the root's watch is added by start
        if (!watched && !add_watch(dir)) {
            continue;
        }
        DIR* handle = ::opendir(dir.c_str());
        if (handle == nullptr) {
            continue;
        }
        while (const struct dirent* entry = ::readdir(handle)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            std::string path = dir + "/" + entry->d_name;
            const bool is_dir = entry_is_dir(path, entry->d_type);
            if (report) {
                record(path, kItemCreated | (is_dir ? kItemIsDir : kItemIsFile));
            }
            if (is_dir) {
                stack.push_back(std::move(path));
            }
        }
        ::closedir(handle);
    }
}

void InotifyEventStream::move_watches(const std::string& from, const std::string& to) {
    for (auto& entry : _dirs) {
        if (entry.second == from) {
            entry.second = to;
        } else if (is_below(entry.second, from)) {
            entry.second = to + entry.second.substr(from.size());
        }
    }
}

void InotifyEventStream::drop_watches(const std::string& dir) {
    for (auto it = _dirs.begin(); it != _dirs.end();) {
        if (it->second == dir || is_below(it->second, dir)) {
            ::inotify_rm_watch(_inotify, it->first);
            it = _dirs.erase(it);
        } else {
            ++it;
        }
    }
    _watch_count = _dirs.size();
}

void InotifyEventStream::record(const std::string& path, std::uint32_t flags) {
    const auto found = _pending_index.find(path);
    if (found != _pending_index.end()) {
        Event& event = _pending[found->second];
        // A path that changed its kind (file replaced by a folder) keeps the latest kind.
        if (flags & (kItemIsDir | kItemIsFile)) {
            event.flags &= ~(kItemIsDir | kItemIsFile);
        }
        event.flags |= flags;
        return;
    }
    if (_pending.empty()) {
        _window_start = std::chrono::steady_clock::now();
    }
    _pending_index.emplace(path, _pending.size());
    _pending.push_back({path, flags, ++_next_id});
}

void InotifyEventStream::deliver() {
    std::vector<Event> events;
    events.swap(_pending);
    _pending_index.clear();
    if (_callback) {
        _callback(events);
    }
}

}  // namespace fsevents
}  // namespace platform
