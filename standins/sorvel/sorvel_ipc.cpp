#include "standins/sorvel/sorvel_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define SORVEL_EXPORT __attribute__((visibility("default")))

namespace {

class Channel {
public:
    ~Channel() { stop(); }

    int start() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_socket >= 0) return SORVEL_OK;
        const char* folder = std::getenv(SORVEL_CHANNEL_DIR_ENV);
        _folder = (folder != nullptr && folder[0] != '\0') ? folder : "";
        _socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (_socket < 0) return SORVEL_UNREACHABLE;
        if (!_folder.empty()) {
            sockaddr_un own = address(SORVEL_KERNEL_SOCKET);
            ::unlink(own.sun_path);
            if (::bind(_socket, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
                ::close(_socket);
                _socket = -1;
                return SORVEL_UNREACHABLE;
            }
        }
        _stop = false;
        _receiver = std::thread(&Channel::receive, this);
        return SORVEL_OK;
    }

    void stop() {
        std::thread receiver;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_socket < 0) return;
            _stop = true;
            receiver.swap(_receiver);
        }
        if (receiver.joinable()) receiver.join();
        std::lock_guard<std::mutex> lock(_mutex);
        ::close(_socket);
        _socket = -1;
        if (!_folder.empty()) ::unlink(address(SORVEL_KERNEL_SOCKET).sun_path);
    }

    int send(const char* message) {
        if (message == nullptr) return SORVEL_BAD_ARGUMENT;
        const std::size_t length = std::strlen(message);
        if (length == 0 || length > SORVEL_MAX_MESSAGE) return SORVEL_BAD_ARGUMENT;
        std::lock_guard<std::mutex> lock(_mutex);
        if (_socket < 0) return SORVEL_NOT_STARTED;
        if (_folder.empty()) return SORVEL_UNREACHABLE;
        const sockaddr_un peer = address(SORVEL_PLAYER_SOCKET);
        const ssize_t sent = ::sendto(_socket, message, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        if (sent == static_cast<ssize_t>(length)) return SORVEL_OK;
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) ? SORVEL_BUSY : SORVEL_UNREACHABLE;
    }

    void set_callback(SorvelMessageCallback callback, void* user_data) {
        std::lock_guard<std::mutex> lock(_callback_mutex);
        _callback = callback;
        _user_data = user_data;
    }

    int status() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_socket < 0) return SORVEL_STATUS_STOPPED;
        if (_folder.empty()) return SORVEL_STATUS_WAITING;
        const sockaddr_un peer = address(SORVEL_PLAYER_SOCKET);
        return ::access(peer.sun_path, F_OK) == 0 ? SORVEL_STATUS_CONNECTED : SORVEL_STATUS_WAITING;
    }

private:
    sockaddr_un address(const char* name) const {
        sockaddr_un out = {};
        out.sun_family = AF_UNIX;
        const std::string path = _folder + "/" + name;
        std::strncpy(out.sun_path, path.c_str(), sizeof out.sun_path - 1);
        return out;
    }

    void receive() {
        int socket = -1;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            socket = _socket;
        }
        std::vector<char> buffer(SORVEL_MAX_MESSAGE + 1);
        while (!_stop) {
            pollfd wait = {socket, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            const ssize_t got = ::recv(socket, buffer.data(), SORVEL_MAX_MESSAGE, MSG_DONTWAIT);
            if (got <= 0) continue;
            buffer[static_cast<std::size_t>(got)] = '\0';
            // Called under its own lock, so a cleared callback is never called afterwards.
            std::lock_guard<std::mutex> lock(_callback_mutex);
            if (_callback != nullptr) _callback(buffer.data(), static_cast<int>(got), _user_data);
        }
    }

    std::mutex _mutex;
    std::mutex _callback_mutex;
    int _socket = -1;
    std::string _folder;
    std::atomic<bool> _stop{false};
    std::thread _receiver;
    SorvelMessageCallback _callback = nullptr;
    void* _user_data = nullptr;
};

Channel g_channel;

}  // namespace

extern "C" {

SORVEL_EXPORT int video_mojo_ipc_sdk_initialize(int mode) {
    if (mode != 1 && mode != 2) return SORVEL_BAD_ARGUMENT;
    return g_channel.start();
}

SORVEL_EXPORT int video_mojo_ipc_sdk_uninitialize(void) {
    g_channel.stop();
    return SORVEL_OK;
}

SORVEL_EXPORT int video_mojo_ipc_sdk_send_message(const char* message) { return g_channel.send(message); }

SORVEL_EXPORT void video_mojo_ipc_sdk_set_message_callback(SorvelMessageCallback callback, void* user_data) {
    g_channel.set_callback(callback, user_data);
}

SORVEL_EXPORT int video_mojo_ipc_sdk_get_status(void) { return g_channel.status(); }

}
