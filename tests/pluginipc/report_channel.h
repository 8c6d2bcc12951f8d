#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ipc/message.h"
#include "platform/ipc/message_pipe.h"

namespace pluginipc_test {

// What the test peer tells the test about what reached it, over a raw pipe of its own.
enum class ReportKind : uint32_t {
    kCall = 1,          // a method reached the implementation: ordinal and encoded arguments
    kRefused = 2,       // a message was refused: the error text
    kDisconnected = 3,  // the interface pipe closed: the reason
    kBound = 4,         // an interface pipe was bound (plugin id in ordinal)
    kIgnored = 5,       // a hand-off after the server was bound: its pipe was closed unused
};

struct Report {
    ReportKind kind{};
    uint32_t ordinal = 0;
    ipc::Bytes body;

    std::string text() const { return std::string(body.begin(), body.end()); }
};

// Payload: kind, ordinal, body. Writing is serialised; the peer writes from several threads.
class ReportWriter {
public:
    explicit ReportWriter(ipc::MessagePipe pipe) : _pipe(std::move(pipe)) {}
    void send(ReportKind kind, uint32_t ordinal, const void* body, size_t size);
    void send_text(ReportKind kind, uint32_t ordinal, const std::string& text) {
        send(kind, ordinal, text.data(), text.size());
    }

private:
    std::mutex _mutex;
    ipc::MessagePipe _pipe;
};

bool parse_report(const ipc::Bytes& payload, Report* report);

}  // namespace pluginipc_test
