#include "platform/ipc/invitation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ipc {

namespace {

constexpr uint32_t kInvitationMagic = 0x56494243;  // "CBIV"
constexpr size_t kMaxNameLength = 256;

bool parse_fd(const std::string& text, int* fd) {
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *fd = value;
    return true;
}

}  // namespace

PlatformChannel::PlatformChannel() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    }
    _local.reset(fds[0]);
    _remote.reset(fds[1]);
}

void PlatformChannel::prepare_to_pass_remote_endpoint(std::vector<std::string>* argv) {
    if (!_remote.is_valid()) return;
    ::fcntl(_remote.get(), F_SETFD, 0);
    argv->push_back(std::string("--") + kChannelHandleSwitch + "=" + std::to_string(_remote.get()));
}

ScopedFd PlatformChannel::recover_from_command_line(const std::vector<std::string>& argv) {
    const std::string prefix = std::string("--") + kChannelHandleSwitch + "=";
    for (const auto& arg : argv) {
        if (arg.compare(0, prefix.size(), prefix) != 0) continue;
        int fd = -1;
        struct stat st {};
        if (!parse_fd(arg.substr(prefix.size()), &fd) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
            return ScopedFd();
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        return ScopedFd(fd);
    }
    return ScopedFd();
}

ScopedFd PlatformChannel::recover_from_command_line(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return recover_from_command_line(args);
}

MessagePipe OutgoingInvitation::attach_message_pipe(const std::string& name) {
    auto [mine, theirs] = MessagePipe::create();
    _attached.emplace_back(name, std::move(theirs));
    return std::move(mine);
}

bool OutgoingInvitation::send(OutgoingInvitation invitation, ScopedFd channel) {
    // Payload: magic, count, then per pipe its name length and name; the ends ride along in
    // the same order.
    Bytes payload;
    auto put32 = [&payload](uint32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        payload.insert(payload.end(), p, p + 4);
    };
    put32(kInvitationMagic);
    put32(static_cast<uint32_t>(invitation._attached.size()));
    std::vector<ScopedFd> handles;
    for (auto& [name, pipe] : invitation._attached) {
        put32(static_cast<uint32_t>(name.size()));
        payload.insert(payload.end(), name.begin(), name.end());
        handles.push_back(pipe.take_socket());
    }
    MessagePipe carrier(std::move(channel));
    return carrier.write_message(payload.data(), payload.size(), std::move(handles)) == Result::kOk;
}

IncomingInvitation IncomingInvitation::accept(ScopedFd channel, std::chrono::milliseconds deadline) {
    IncomingInvitation invitation;
    MessagePipe carrier(std::move(channel));
    if (!carrier.is_valid()) return invitation;
    const auto end = std::chrono::steady_clock::now() + deadline;
    Bytes payload;
    std::vector<ScopedFd> handles;
    for (;;) {
        const Result r = carrier.read_message(&payload, &handles);
        if (r == Result::kOk) break;
        if (r != Result::kShouldWait) return invitation;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return invitation;
        pollfd p{carrier.fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    size_t at = 0;
    auto get32 = [&](uint32_t* v) {
        if (payload.size() - at < 4) return false;
        std::memcpy(v, payload.data() + at, 4);
        at += 4;
        return true;
    };
    uint32_t magic = 0, count = 0;
    if (!get32(&magic) || magic != kInvitationMagic || !get32(&count) || count != handles.size()) {
        return invitation;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!get32(&length) || length > kMaxNameLength || payload.size() - at < length) return invitation;
        std::string name(reinterpret_cast<const char*>(payload.data() + at), length);
        at += length;
        invitation._pipes[name] = MessagePipe(std::move(handles[i]));
    }
    invitation._valid = true;
    return invitation;
}

MessagePipe IncomingInvitation::extract_message_pipe(const std::string& name) {
    auto it = _pipes.find(name);
    if (it == _pipes.end()) return MessagePipe();
    MessagePipe pipe = std::move(it->second);
    _pipes.erase(it);
    return pipe;
}

}  // namespace ipc
