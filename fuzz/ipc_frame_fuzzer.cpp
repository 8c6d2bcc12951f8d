// The plugin IPC layer as a peer's bytes reach it: the socket stream cut into frames, then
// every message checked by the validator against each plugin interface, as request and as
// response (the host's and the client's side).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ipc/frame_reader.h"
#include "platform/ipc/message.h"
#include "platform/ipc/validator.h"
#include "pluginsystem/solution/mojom/ai_engine_mojom.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"
#include "pluginsystem/solution/mojom/p2p_mojom.h"
#include "pluginsystem/solution/mojom/video_mojom.h"

namespace {

using namespace plugin::mojom;

void check(const ipc::Message& message) {
    ipc::MessageHeader header;
    const char* reason = nullptr;
    (void)ipc::parse_header(message, &header, &reason);
    const ipc::InterfaceSpec* specs[] = {&p2pServer::Spec_(),   &P2pGetInfoCallback::Spec_(), &AsrServer::Spec_(),
                                         &AsrCallback::Spec_(), &VideoServer::Spec_(),        &VideoCallback::Spec_(),
                                         &AIEngineServer::Spec_()};
    for (const ipc::InterfaceSpec* spec : specs) {
        for (auto direction : {ipc::Validator::Direction::kRequest, ipc::Validator::Direction::kResponse}) {
            const ipc::MethodSpec* method = nullptr;
            std::string error;
            (void)ipc::Validator::validate(*spec, direction, message, &method, &error);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) abort();
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(ends[0], data + written, size - written);
        if (n <= 0) abort();
        written += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);
    ipc::FrameReader reader;
    for (;;) {
        const auto fill = reader.fill(ends[1]);
        ipc::Message message;
        while (!reader.broken() && reader.next(&message)) check(message);
        if (fill != ipc::FrameReader::Fill::kData || reader.broken()) break;
    }
    ::close(ends[1]);
    return 0;
}
