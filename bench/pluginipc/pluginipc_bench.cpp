// Round trips of a small method call and throughput of a 1 MiB argument over the plugin
// pipes, each against a plain Unix socket ping-pong between two processes in the same run.
// Prints the ratios at the end.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "bench/bench_pair.h"
#include "platform/ipc/message_loop.h"
#include "platform/ipc/receiver.h"
#include "platform/ipc/remote.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"

namespace {

using plugin::mojom::AsrCallback;
using plugin::mojom::AsrServer;

constexpr int kBatch = 1000;
constexpr size_t kLarge = 1024 * 1024;
constexpr int kLargeBatch = 50;

bool read_all(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The peer: a length-prefixed message in, four bytes out.
void plain_server(int fd) {
    std::string body;
    uint64_t size = 0;
    while (read_all(fd, &size, sizeof(size))) {
        body.resize(size);
        if (!read_all(fd, body.data(), size)) break;
        const int32_t answer = static_cast<int32_t>(size);
        if (!write_all(fd, &answer, sizeof(answer))) break;
    }
    _exit(0);
}

struct Answering : AsrServer {
    void asr_init(asr_initCallback callback) override { callback(0); }
    void asr_uninit(asr_uninitCallback callback) override { callback(0); }
    void asr_start_recognition(const std::string& text, asr_start_recognitionCallback callback) override {
        callback(static_cast<int32_t>(text.size()));
    }
    void asr_stop_recognition(asr_stop_recognitionCallback callback) override { callback(0); }
    void set_asr_callback(ipc::PendingRemote<AsrCallback>) override {}
};

void ipc_server(int fd) {
    auto loop = ipc::MessageLoop::create();
    Answering server;
    ipc::Receiver<AsrServer> receiver(&server);
    receiver.bind(ipc::MessagePipe(ipc::ScopedFd(fd)), loop);
    receiver.set_disconnect_handler([&] { loop->quit(); });
    loop->run();
    _exit(0);
}

pid_t spawn(void (*server)(int), int* client_fd) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        server(fds[1]);
    }
    ::close(fds[1]);
    *client_fd = fds[0];
    return pid;
}

int g_plain_fd = -1;
int g_ipc_fd = -1;
std::unique_ptr<ipc::Thread> g_thread;
std::unique_ptr<ipc::Remote<AsrServer>> g_remote;

void plain_round_trips(size_t size, int batch) {
    std::string body(size, 'x');
    for (int i = 0; i < batch; ++i) {
        uint64_t prefix = size;
        write_all(g_plain_fd, &prefix, sizeof(prefix));
        write_all(g_plain_fd, body.data(), body.size());
        int32_t answer = 0;
        read_all(g_plain_fd, &answer, sizeof(answer));
    }
}

// Waits for a chain of calls run on the remote's loop: each reply sends the next call.
class Chain {
public:
    Chain(int count, std::function<void(std::function<void()>)> call) : _left(count), _call(std::move(call)) {}
    void run() {
        g_thread->loop()->post_task([this] { next(); });
        std::unique_lock<std::mutex> lock(_mutex);
        _cv.wait(lock, [&] { return _done; });
    }

private:
    void next() {
        if (_left-- == 0) {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
            _cv.notify_all();
            return;
        }
        _call([this] { next(); });
    }
    int _left;
    std::function<void(std::function<void()>)> _call;
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _done = false;
};

void ipc_round_trips(size_t size, int batch) {
    const std::string body(size, 'x');
    Chain chain(batch, [&](std::function<void()> then) {
        if (size == 0) {
            (*g_remote)->asr_init([then](int32_t) { then(); });
        } else {
            (*g_remote)->asr_start_recognition(body, [then](int32_t) { then(); });
        }
    });
    chain.run();
}

// The caller waits on each reply from its own thread, as a synchronous wrapper would.
void ipc_waiting_caller(size_t size, int batch) {
    const std::string body(size, 'x');
    std::mutex mutex;
    std::condition_variable cv;
    for (int i = 0; i < batch; ++i) {
        bool done = false;
        auto reply = [&](int32_t) {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            cv.notify_one();
        };
        if (size == 0) {
            (*g_remote)->asr_init(reply);
        } else {
            (*g_remote)->asr_start_recognition(body, reply);
        }
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
}

}  // namespace

int main() {
    // The peers fork before this process starts any thread.
    const pid_t plain = spawn(plain_server, &g_plain_fd);
    const pid_t served = spawn(ipc_server, &g_ipc_fd);
    g_thread = std::make_unique<ipc::Thread>("bench_client");
    g_thread->start();
    g_remote = std::make_unique<ipc::Remote<AsrServer>>();
    ipc::run_and_wait(g_thread->loop(), [] { g_remote->bind(ipc::MessagePipe(ipc::ScopedFd(g_ipc_fd)), g_thread->loop()); });

    // The peer answers each message as the plugin does: a length-prefixed body in, four
    // bytes out, the body read into a buffer kept from one message to the next.
    bench::Pair("small call, chained replies", "pipe", "socket")
        .work(kBatch, "calls")
        .run([] { ipc_round_trips(0, kBatch); }, [] { plain_round_trips(8, kBatch); });
    bench::Pair("small call, caller waiting on each reply", "pipe", "socket")
        .work(kBatch, "calls")
        .run([] { ipc_waiting_caller(0, kBatch); }, [] { plain_round_trips(8, kBatch); });
    bench::Pair("1 MiB argument, chained replies", "pipe", "socket")
        .work(kLargeBatch, "MiB")
        .run([] { ipc_round_trips(kLarge, kLargeBatch); }, [] { plain_round_trips(kLarge, kLargeBatch); });
    bench::Pair("1 MiB argument, caller waiting on each reply", "pipe", "socket")
        .work(kLargeBatch, "MiB")
        .run([] { ipc_waiting_caller(kLarge, kLargeBatch); }, [] { plain_round_trips(kLarge, kLargeBatch); });

    ipc::run_and_wait(g_thread->loop(), [] { g_remote.reset(); });
    g_thread->stop();
    ::close(g_plain_fd);
    waitpid(plain, nullptr, 0);
    waitpid(served, nullptr, 0);
    return 0;
}
