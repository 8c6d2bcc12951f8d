#include "platform/ipc/connection.h"

#include <sys/epoll.h>

#include <cstdio>

#include "platform/ipc/buffer_pool.h"
#include "platform/ipc/encoder.h"
#include "platform/ipc/validator.h"

namespace ipc {

namespace {

std::mutex g_reporter_mutex;
std::function<void(const std::string&)> g_reporter;

constexpr uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;
constexpr int kChunksPerWakeup = 16;

}  // namespace

void set_error_reporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard<std::mutex> lock(g_reporter_mutex);
    g_reporter = std::move(reporter);
}

void report_error(const std::string& text) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(g_reporter_mutex);
        reporter = g_reporter;
    }
    if (reporter) {
        reporter(text);
    } else {
        std::fprintf(stderr, "ipc: %s\n", text.c_str());
    }
}

void Responder::send(Message reply) const {
    if (auto c = connection.lock()) c->send(std::move(reply));
}

void Responder::drop() const {
    if (auto c = connection.lock()) {
        c->raise_error(std::string(c->spec().full_name) + ": a request was dropped without its reply");
    }
}

std::shared_ptr<Connection> Connection::create(MessagePipe pipe, std::shared_ptr<MessageLoop> loop,
                                               const InterfaceSpec& spec, Role role) {
    return std::shared_ptr<Connection>(new Connection(std::move(pipe), std::move(loop), spec, role));
}

Connection::Connection(MessagePipe pipe, std::shared_ptr<MessageLoop> loop, const InterfaceSpec& spec,
                       Role role)
    : _spec(spec), _role(role), _loop(std::move(loop)) {
    _reader = pipe.take_reader();
    _socket = pipe.take_socket();
    if (!_reader) _reader = std::make_unique<FrameReader>();
    if (!_socket.is_valid()) _closed = true;
}

Connection::~Connection() = default;

void Connection::start(RequestHandler handler) {
    if (handler) _request_handler = std::make_shared<RequestHandler>(std::move(handler));
    if (_closed) return;
    // Always posted, so that a disconnect handler set right after binding is in place first.
    auto self = shared_from_this();
    _loop->post_task([self] { self->start_on_loop(); });
}

void Connection::set_disconnect_handler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(_mutex);
    _disconnect_handler = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

void Connection::start_on_loop() {
    if (_closed) return;
    std::weak_ptr<Connection> weak = shared_from_this();
    uint32_t events;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        events = kReadEvents | (_outgoing.empty() ? 0u : uint32_t{EPOLLOUT});
        _want_output = !_outgoing.empty();
    }
    const int id = _loop->watch(_socket.get(), events, [weak](uint32_t ev) {
        if (auto self = weak.lock()) self->on_event(ev);
    });
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _watch_id = id;
    }
    // Bytes may already be buffered from the time the pipe was raw.
    on_event(EPOLLIN);
}

void Connection::on_event(uint32_t events) {
    auto self = shared_from_this();
    if (events & EPOLLOUT) flush_output();
    if (_closed) return;
    for (int chunk = 0;; ++chunk) {
        Message message;
        while (!_closed && _reader->next(&message)) {
            handle(std::move(message));
            BufferPool::give(std::move(message.bytes));
            message = Message();
        }
        if (_closed) return;
        if (_reader->broken()) {
            shut_down(true, std::string(_spec.full_name) + ": the pipe carries a malformed frame");
            return;
        }
        // Everything read so far is handled; what the socket still holds brings the
        // level-triggered watch back, so other pipes on this loop get their turn.
        if (chunk == kChunksPerWakeup) return;
        const auto fill = _reader->fill(_socket.get());
        if (fill == FrameReader::Fill::kWouldBlock) return;
        if (fill != FrameReader::Fill::kData) {
            while (!_closed && _reader->next(&message)) {
                handle(std::move(message));
                message = Message();
            }
            if (!_closed) shut_down(true, std::string(_spec.full_name) + ": peer closed");
            return;
        }
    }
}

void Connection::handle(Message&& message) {
    const bool request_side = _role == Role::kReceiver;
    const MethodSpec* method = nullptr;
    std::string error;
    if (!Validator::validate(_spec, request_side ? Validator::Direction::kRequest : Validator::Direction::kResponse,
                             message, &method, &error)) {
        shut_down(true, std::string("Validation failed for ") + _spec.full_name + " [" +
                            (request_side ? "request" : "response") + "] " + error);
        return;
    }
    MessageHeader header;
    const char* ignored = nullptr;
    parse_header(message, &header, &ignored);
    if (!method) {
        if (!handle_control(std::move(message), header.name, header.flags, header.request_id)) {
            shut_down(true, std::string(_spec.full_name) + ": unexpected control message");
        }
        return;
    }
    bool decoded = false;
    if (request_side) {
        auto handler = _request_handler;
        if (!handler) return;
        Responder responder{weak_from_this(), header.name, header.request_id};
        decoded = (*handler)(std::move(message), *method, responder);
    } else {
        ReplyHandler reply;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = _pending.find(header.request_id);
            if (it != _pending.end()) {
                reply = std::move(it->second);
                _pending.erase(it);
            }
        }
        if (!reply) {
            shut_down(true, std::string(_spec.full_name) + ": a reply matches no request");
            return;
        }
        decoded = reply(std::move(message));
    }
    if (!decoded) {
        shut_down(true, std::string("Deserialization failed for ") + _spec.full_name + " method " +
                            std::to_string(method->ordinal) + (request_side ? " [request]" : " [response]"));
    }
}

bool Connection::handle_control(Message&& message, uint32_t name, uint32_t flags, uint64_t request_id) {
    if (flags & kFlagIsResponse) {
        ReplyHandler reply;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = _pending.find(request_id);
            if (it == _pending.end()) return false;
            reply = std::move(it->second);
            _pending.erase(it);
        }
        reply(std::move(message));
        return true;
    }
    if (name == kControlRunName && (flags & kFlagExpectsResponse)) {
        Encoder encoder(name, kFlagIsResponse, request_id);
        encoder.begin_record(Encoder::npos, 8);
        send(encoder.finish());
    }
    return true;
}

void Connection::send(Message message) {
    if (_closed) return;
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closed) return;
        if (_outgoing.empty()) {
            FrameWriter writer(std::move(message));
            const auto step = writer.write_some(_socket.get());
            if (step == FrameWriter::Step::kDone) return;
            if (step == FrameWriter::Step::kClosed) {
                lost = true;
            } else {
                _outgoing.push_back(std::move(writer));
            }
        } else {
            _outgoing.emplace_back(std::move(message));
        }
        if (!lost && !_want_output && _watch_id >= 0) {
            _want_output = true;
            _loop->modify(_watch_id, kReadEvents | EPOLLOUT);
        }
    }
    if (lost) raise_error(std::string(_spec.full_name) + ": peer closed");
}

void Connection::send_request(Message message, ReplyHandler on_reply) {
    if (_closed) return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const uint64_t id = _next_request_id++;
        message.write<uint64_t>(24, id);
        _pending.emplace(id, std::move(on_reply));
    }
    send(std::move(message));
}

void Connection::flush_async(std::function<void()> done) {
    Encoder encoder(kControlRunName, kFlagExpectsResponse, 0);
    encoder.begin_record(Encoder::npos, 8);
    send_request(encoder.finish(), [done = std::move(done)](Message&&) {
        if (done) done();
        return true;
    });
}

void Connection::flush_output() {
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closed) return;
        while (!_outgoing.empty()) {
            const auto step = _outgoing.front().write_some(_socket.get());
            if (step == FrameWriter::Step::kWouldBlock) return;
            if (step == FrameWriter::Step::kClosed) {
                lost = true;
                break;
            }
            _outgoing.pop_front();
        }
        if (!lost && _want_output && _watch_id >= 0) {
            _want_output = false;
            _loop->modify(_watch_id, kReadEvents);
        }
    }
    if (lost) shut_down(true, std::string(_spec.full_name) + ": peer closed");
}

void Connection::close() {
    if (_closed.exchange(true)) return;
    auto self = shared_from_this();
    auto finish = [self] { self->shut_down(false, std::string()); };
    if (_loop->runs_tasks_on_current_thread() || !_loop->post_task(finish)) finish();
}

void Connection::raise_error(const std::string& reason) {
    auto self = shared_from_this();
    if (_loop->runs_tasks_on_current_thread()) {
        shut_down(true, reason);
    } else if (!_loop->post_task([self, reason] { self->shut_down(true, reason); })) {
        _closed = true;
    }
}

// Runs on the loop (or after it stopped): releases the socket, the queued output and every
// pending reply, then tells the owner when notify is set and this is the first shutdown.
void Connection::shut_down(bool notify, const std::string& reason) {
    const bool first = !_closed.exchange(true);
    std::map<uint64_t, ReplyHandler> pending;
    std::shared_ptr<std::function<void()>> handler;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_watch_id >= 0) _loop->unwatch(_watch_id);
        _watch_id = -1;
        _outgoing.clear();
        pending.swap(_pending);
        if (!reason.empty() && _last_error.empty()) _last_error = reason;
        _socket.reset();
        handler = std::move(_disconnect_handler);
        _disconnect_handler.reset();
    }
    pending.clear();
    _request_handler.reset();
    if (notify && first) {
        if (!reason.empty() && reason.find("peer closed") == std::string::npos) report_error(reason);
        if (handler && *handler) (*handler)();
    }
}

std::string Connection::last_error() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _last_error;
}

}  // namespace ipc
