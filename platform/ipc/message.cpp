#include "platform/ipc/message.h"

namespace ipc {

bool parse_header(const Message& message, MessageHeader* header, const char** error) {
    const size_t size = message.bytes.size();
    if (size < kHeaderSizeV0 || size % 8 != 0) {
        *error = "VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE";
        return false;
    }
    header->header_size = message.read<uint32_t>(0);
    header->version = message.read<uint32_t>(4);
    header->name = message.read<uint32_t>(12);
    header->flags = message.read<uint32_t>(16);
    const bool sized_v0 = header->version == 0 && header->header_size == kHeaderSizeV0;
    const bool sized_v1 = header->version >= 1 && header->header_size >= kHeaderSizeV1 &&
                          (header->version > 1 || header->header_size == kHeaderSizeV1);
    if ((!sized_v0 && !sized_v1) || header->header_size % 8 != 0 || header->header_size > size) {
        *error = "VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER";
        return false;
    }
    const bool needs_id = (header->flags & (kFlagExpectsResponse | kFlagIsResponse)) != 0;
    if (needs_id && header->version < 1) {
        *error = "VALIDATION_ERROR_MESSAGE_HEADER_MISSING_REQUEST_ID";
        return false;
    }
    header->request_id = header->version >= 1 ? message.read<uint64_t>(24) : 0;
    return true;
}

void write_header(Message* message, uint32_t name, uint32_t flags, uint64_t request_id) {
    message->write<uint32_t>(0, kHeaderSizeV1);
    message->write<uint32_t>(4, 1);
    message->write<uint32_t>(8, 0);
    message->write<uint32_t>(12, name);
    message->write<uint32_t>(16, flags);
    message->write<uint32_t>(20, 0);
    message->write<uint64_t>(24, request_id);
}

}  // namespace ipc
