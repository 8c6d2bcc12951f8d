#include "platform/ipc/encoder.h"

#include <algorithm>

#include "platform/ipc/buffer_pool.h"
#include "platform/ipc/validator.h"

namespace ipc {

Encoder::Encoder(uint32_t name, uint32_t flags, uint64_t request_id, size_t size_hint) {
    _message.bytes.reserve(size_hint);
    allocate(kHeaderSizeV1);
    write_header(&_message, name, flags, request_id);
}

size_t Encoder::allocate(size_t size, bool zero) {
    const size_t offset = _message.bytes.size();
    const size_t padded = (size + 7) & ~size_t{7};
    const size_t needed = offset + padded;
    if (needed > _message.bytes.capacity() && needed >= BufferPool::kLargeBuffer) {
        Bytes bigger = BufferPool::take(std::max(needed, 2 * _message.bytes.capacity()));
        bigger.resize(offset);
        if (offset) std::memcpy(bigger.data(), _message.bytes.data(), offset);
        std::swap(bigger, _message.bytes);
        BufferPool::give(std::move(bigger));
    }
    _message.bytes.resize(needed);
    if (zero) {
        std::memset(_message.bytes.data() + offset, 0, padded);
    } else if (padded > size) {
        std::memset(_message.bytes.data() + offset + size, 0, padded - size);
    }
    return offset;
}

size_t Encoder::begin_record(size_t pointer_at, uint32_t size) {
    const size_t offset = allocate(size);
    put<uint32_t>(offset, size);
    put<uint32_t>(offset + 4, 0);
    if (pointer_at != npos) set_pointer(pointer_at, offset);
    return offset;
}

size_t Encoder::begin_array(size_t pointer_at, uint32_t count, uint32_t element_size, bool zero) {
    const uint64_t body = element_size == 0 ? (uint64_t{count} + 7) / 8 : uint64_t{count} * element_size;
    const size_t offset = allocate(8 + body, zero);
    put<uint32_t>(offset, static_cast<uint32_t>(8 + body));
    put<uint32_t>(offset + 4, count);
    set_pointer(pointer_at, offset);
    return offset;
}

void Encoder::put_text(size_t pointer_at, const std::string& text) {
    // The text overwrites its bytes right away: only the padding needs zeroing.
    const size_t offset = begin_array(pointer_at, static_cast<uint32_t>(text.size()), 1, false);
    if (!text.empty()) std::memcpy(_message.bytes.data() + offset + 8, text.data(), text.size());
}

uint32_t Encoder::add_handle(ScopedFd fd) {
    _message.handles.push_back(std::move(fd));
    return static_cast<uint32_t>(_message.handles.size() - 1);
}

std::string Decoder::get_text(size_t pointer_at) const {
    const size_t offset = target(pointer_at);
    const uint32_t count = array_count(offset);
    const char* data = reinterpret_cast<const char*>(_message->bytes.data() + offset + 8);
    if (!is_valid_utf8(data, count)) count_invalid_utf8();
    return std::string(data, count);
}

ScopedFd Decoder::take_handle(uint32_t index) {
    if (index >= _message->handles.size()) return ScopedFd();
    return std::move(_message->handles[index]);
}

}  // namespace ipc
