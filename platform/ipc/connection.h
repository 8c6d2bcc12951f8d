#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/frame_reader.h"
#include "platform/ipc/frame_writer.h"
#include "platform/ipc/message.h"
#include "platform/ipc/message_loop.h"
#include "platform/ipc/message_pipe.h"
#include "platform/ipc/schema.h"

namespace ipc {

class Connection;

// Where a receiver sends the one reply to a request.
struct Responder {
    std::weak_ptr<Connection> connection;
    uint32_t name = 0;
    uint64_t request_id = 0;

    void send(Message reply) const;
    // The request was dropped without a reply: the pipe fails.
    void drop() const;
};

// One bound pipe end speaking one interface: a Remote's end (sends requests, takes replies)
// or a Receiver's end (takes requests, sends replies). Messages are read, validated and
// handed on one at a time on the bound loop; sending works from any thread. A message that
// fails validation, an unmatched reply or a dropped reply closes the pipe and runs the
// disconnect handler, as does the peer closing its end.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Role { kRemote, kReceiver };
    // Receiver side: decode and call the implementation; false when decoding failed.
    using RequestHandler = std::function<bool(Message&&, const MethodSpec&, const Responder&)>;
    // Remote side: decode a reply and run the caller's callback; false when decoding failed.
    using ReplyHandler = std::function<bool(Message&&)>;

    static std::shared_ptr<Connection> create(MessagePipe pipe, std::shared_ptr<MessageLoop> loop,
                                              const InterfaceSpec& spec, Role role);
    ~Connection();

    // Starts reading on the loop (posted there when called elsewhere).
    void start(RequestHandler handler = nullptr);
    void set_disconnect_handler(std::function<void()> handler);

    void send(Message message);
    // Sends a request with the expects-response flag; the reply goes to on_reply on the loop.
    void send_request(Message message, ReplyHandler on_reply);
    // Sends a control message that the peer answers once it handled everything before it.
    void flush_async(std::function<void()> done);

    // Closes this end; no disconnect handler runs. Any thread.
    void close();
    // Closes this end because of reason and runs the disconnect handler. Any thread.
    void raise_error(const std::string& reason);

    bool is_connected() const { return !_closed.load(); }
    std::string last_error() const;
    const InterfaceSpec& spec() const { return _spec; }
    const std::shared_ptr<MessageLoop>& loop() const { return _loop; }

private:
    Connection(MessagePipe pipe, std::shared_ptr<MessageLoop> loop, const InterfaceSpec& spec, Role role);
    void start_on_loop();
    void on_event(uint32_t events);
    void handle(Message&& message);
    bool handle_control(Message&& message, uint32_t name, uint32_t flags, uint64_t request_id);
    void flush_output();
    void shut_down(bool notify, const std::string& reason);

    const InterfaceSpec& _spec;
    const Role _role;
    std::shared_ptr<MessageLoop> _loop;
    ScopedFd _socket;
    std::unique_ptr<FrameReader> _reader;
    std::shared_ptr<RequestHandler> _request_handler;
    std::shared_ptr<std::function<void()>> _disconnect_handler;

    mutable std::mutex _mutex;  // guards everything below
    std::deque<FrameWriter> _outgoing;
    std::map<uint64_t, ReplyHandler> _pending;
    uint64_t _next_request_id = 1;
    int _watch_id = -1;
    bool _want_output = false;
    std::string _last_error;
    std::atomic<bool> _closed{false};
};

// Receives the text of every refused message and pipe error (default: standard error).
void set_error_reporter(std::function<void(const std::string&)> reporter);
void report_error(const std::string& text);

}  // namespace ipc
