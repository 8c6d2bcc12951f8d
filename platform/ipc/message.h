#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ipc/scoped_fd.h"

namespace ipc {

// A vector whose resize leaves new bytes uninitialised: received frames are overwritten by
// the socket read right away, so zeroing a megabyte first would only cost time.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Bytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

// Upper bounds of one message; a frame beyond them breaks the pipe.
constexpr size_t kMaxMessageBytes = 128u * 1024u * 1024u;
constexpr size_t kMaxMessageHandles = 64;

// Header flags of an interface message.
constexpr uint32_t kFlagExpectsResponse = 1;
constexpr uint32_t kFlagIsResponse = 2;
constexpr uint32_t kFlagIsSync = 4;

// Names at or above this value belong to the pipe's own control messages, never to a method.
constexpr uint32_t kFirstControlName = 0x80000000u;
constexpr uint32_t kControlRunName = 0xFFFFFFFFu;

// Layout of the interface message header, itself an encoded record: size, version,
// interface id, name, flags, padding, then (version 1 and up) the 64-bit request id.
constexpr uint32_t kHeaderSizeV0 = 24;
constexpr uint32_t kHeaderSizeV1 = 32;

// One message as it travels: bytes plus the descriptors attached to it.
struct Message {
    Bytes bytes;
    std::vector<ScopedFd> handles;

    Message() = default;
    Message(Message&&) = default;
    Message& operator=(Message&&) = default;

    template <typename T>
    T read(size_t offset) const {
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
        return v;
    }
    template <typename T>
    void write(size_t offset, T v) {
        std::memcpy(bytes.data() + offset, &v, sizeof(T));
    }
};

// Accessors of the interface message header. Only meaningful on a message whose header
// passed validate_header.
struct MessageHeader {
    uint32_t header_size = 0;
    uint32_t version = 0;
    uint32_t name = 0;
    uint32_t flags = 0;
    uint64_t request_id = 0;
};

// Parses the header; false (and why, in error) when it is malformed.
bool parse_header(const Message& message, MessageHeader* header, const char** error);

// Writes a version-1 header into a fresh message of header_size + payload bytes.
void write_header(Message* message, uint32_t name, uint32_t flags, uint64_t request_id);

}  // namespace ipc
