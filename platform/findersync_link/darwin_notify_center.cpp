#include "platform/findersync_link/darwin_notify_center.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/findersync_link/shared_defaults.h"

namespace findersync_link {

namespace {

constexpr char kMagic[4] = {'C', 'N', 'F', '1'};
constexpr size_t kMaxDatagram = 256 * 1024;
const char kSuffix[] = ".sock";

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

bool get_u32(const std::string& in, size_t& pos, uint32_t& v) {
    if (in.size() - pos < 4) {
        return false;
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    }
    pos += 4;
    return true;
}

void put_text(std::string& out, const std::string& text) {
    put_u32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

bool get_text(const std::string& in, size_t& pos, std::string& text) {
    uint32_t len = 0;
    if (!get_u32(in, pos, len) || in.size() - pos < len) {
        return false;
    }
    text.assign(in, pos, len);
    pos += len;
    return true;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string DarwinNotifyCenter::encode(const std::string& name, const Payload* payload) {
    std::string out(kMagic, sizeof(kMagic));
    put_text(out, name);
    out.push_back(payload != nullptr ? 1 : 0);
    if (payload != nullptr) {
        put_u32(out, static_cast<uint32_t>(payload->size()));
        for (const auto& [key, value] : *payload) {
            put_text(out, key);
            put_text(out, value);
        }
    }
    return out;
}

bool DarwinNotifyCenter::decode(const std::string& datagram, Notification& out) {
    if (datagram.size() < sizeof(kMagic) + 5 || datagram.compare(0, sizeof(kMagic), kMagic, sizeof(kMagic)) != 0) {
        return false;
    }
    size_t pos = sizeof(kMagic);
    Notification note;
    if (!get_text(datagram, pos, note.name) || note.name.empty() || pos >= datagram.size()) {
        return false;
    }
    const char flag = datagram[pos++];
    if (flag != 0 && flag != 1) {
        return false;
    }
    note.carries_payload = flag == 1;
    if (note.carries_payload) {
        uint32_t count = 0;
        if (!get_u32(datagram, pos, count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            std::string key;
            std::string value;
            if (!get_text(datagram, pos, key) || !get_text(datagram, pos, value)) {
                return false;
            }
            note.payload[key] = value;
        }
    }
    if (pos != datagram.size()) {
        return false;
    }
    out = std::move(note);
    return true;
}

DarwinNotifyCenter::DarwinNotifyCenter(std::string runtime_folder) : _folder(std::move(runtime_folder)) {}

DarwinNotifyCenter::~DarwinNotifyCenter() {
    if (_thread.joinable()) {
        const char byte = 1;
        (void)!::write(_wake[1], &byte, 1);
        _thread.join();
    }
    if (_socket >= 0) {
        ::close(_socket);
        ::unlink(_socket_path.c_str());
    }
    for (int fd : _wake) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

DarwinNotifyCenter& DarwinNotifyCenter::shared() {
    static DarwinNotifyCenter* center = new DarwinNotifyCenter(default_runtime_folder());
    return *center;
}

std::string DarwinNotifyCenter::default_runtime_folder() {
    if (const char* dir = std::getenv("CUMBREL_NOTIFY_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
        return std::string(run) + "/cumbrel-notify";
    }
    return "/tmp/cumbrel-notify-" + std::to_string(::getuid());
}

bool DarwinNotifyCenter::ensure_receiver() {
    // Called with _mutex held.
    if (_socket >= 0) {
        return true;
    }
    if (!make_private_folder(_folder)) {
        return false;
    }
    static std::atomic<unsigned> sequence{0};
    const std::string path = _folder + "/" + std::to_string(::getpid()) + "-" +
                             std::to_string(sequence.fetch_add(1)) + kSuffix;
    sockaddr_un addr{};
    if (!fill_address(path, addr)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::pipe2(_wake, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    ::chmod(path.c_str(), 0600);
    _socket = fd;
    _socket_path = path;
    _thread = std::thread([this] { receive_loop(); });
    return true;
}

bool DarwinNotifyCenter::add_observer(const void* owner, const std::string& name, Callback callback) {
    if (name.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (!ensure_receiver()) {
        return false;
    }
    for (auto& sub : _subscriptions) {
        if (sub.owner == owner && sub.name == name) {
            sub.callback = std::make_shared<Callback>(std::move(callback));
            return true;
        }
    }
    _subscriptions.push_back({owner, name, std::make_shared<Callback>(std::move(callback))});
    return true;
}

void DarwinNotifyCenter::remove_observers(const void* owner) {
    // Taking the dispatch lock waits out a callback in flight on the delivery thread; from the
    // delivery thread itself the lock is recursive.
    std::lock_guard<std::recursive_mutex> dispatch(_dispatch_mutex);
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Subscription> kept;
    for (auto& sub : _subscriptions) {
        if (sub.owner != owner) {
            kept.push_back(std::move(sub));
        }
    }
    _subscriptions.swap(kept);
}

int DarwinNotifyCenter::post(const std::string& name, const Payload* payload) {
    if (name.empty()) {
        return 0;
    }
    const std::string datagram = encode(name, payload);
    if (datagram.size() > kMaxDatagram) {
        return 0;
    }
    DIR* dir = ::opendir(_folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::closedir(dir);
        return 0;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::closedir(dir);
        return 0;
    }
    int delivered = 0;
    const size_t suffix_len = sizeof(kSuffix) - 1;
    while (dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() <= suffix_len || file.compare(file.size() - suffix_len, suffix_len, kSuffix) != 0) {
            continue;
        }
        const std::string path = _folder + "/" + file;
        sockaddr_un addr{};
        if (!fill_address(path, addr)) {
            continue;
        }
        const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (sent == static_cast<ssize_t>(datagram.size())) {
            ++delivered;
        } else if (errno == ECONNREFUSED) {
            // The process that bound it is gone.
            ::unlink(path.c_str());
        }
    }
    ::close(fd);
    ::closedir(dir);
    return delivered;
}

void DarwinNotifyCenter::receive_loop() {
    std::string buffer(kMaxDatagram, '\0');
    for (;;) {
        pollfd fds[2] = {{_socket, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(_socket, &msg, MSG_DONTWAIT);
        if (n < 0) {
            continue;
        }
        bool have_cred = false;
        ucred cred{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
                have_cred = true;
            }
        }
        // Only a process of this user may drive us.
        if (!have_cred || cred.uid != ::getuid() || (msg.msg_flags & MSG_TRUNC) != 0) {
            continue;
        }
        Notification note;
        if (!decode(std::string(buffer.data(), static_cast<size_t>(n)), note)) {
            continue;
        }
        note.sender_uid = cred.uid;
        note.sender_pid = cred.pid;
        deliver(note);
    }
}

void DarwinNotifyCenter::deliver(const Notification& note) {
    std::lock_guard<std::recursive_mutex> dispatch(_dispatch_mutex);
    std::vector<std::shared_ptr<Callback>> targets;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& sub : _subscriptions) {
            if (sub.name == note.name) {
                targets.push_back(sub.callback);
            }
        }
    }
    for (const auto& callback : targets) {
        if (*callback) {
            (*callback)(note);
        }
    }
}

}  // namespace findersync_link
