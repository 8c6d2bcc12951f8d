#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ipc/message.h"

namespace ipc {

// Builds one interface message: the header, then every record, text and array 8-byte
// aligned in the order they are written (a record before what it points to, depth first).
// Pointers are 64-bit offsets relative to their own position.
class Encoder {
public:
    Encoder(uint32_t name, uint32_t flags, uint64_t request_id, size_t size_hint = 64);

    // Space for an object of size bytes, 8-aligned (zeroed unless zero is false, when only the
    // padding is); answers its offset.
    size_t allocate(size_t size, bool zero = true);

    template <typename T>
    void put(size_t offset, T value) {
        std::memcpy(_message.bytes.data() + offset, &value, sizeof(T));
    }
    void put_bool(size_t offset, unsigned bit, bool value) {
        if (value) _message.bytes[offset] |= static_cast<uint8_t>(1u << bit);
    }
    void set_pointer(size_t at, size_t target) { put<uint64_t>(at, target - at); }
    void put_bytes(size_t offset, const void* data, size_t size) {
        std::memcpy(_message.bytes.data() + offset, data, size);
    }

    // A record of size bytes at version 0; when pointer_at is not npos the pointer there
    // is set to it. Answers the record's offset.
    size_t begin_record(size_t pointer_at, uint32_t size);
    // An array of count elements of element_size bytes (0: bits for bools).
    size_t begin_array(size_t pointer_at, uint32_t count, uint32_t element_size, bool zero = true);
    void put_text(size_t pointer_at, const std::string& text);

    // Attaches a descriptor; answers its index in the message.
    uint32_t add_handle(ScopedFd fd);

    Message finish() { return std::move(_message); }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    Message _message;
};

// Reads a message that passed validation. Descriptors are taken out as they are decoded.
class Decoder {
public:
    explicit Decoder(Message* message) : _message(message) {}

    template <typename T>
    T get(size_t offset) const {
        T value{};
        std::memcpy(&value, _message->bytes.data() + offset, sizeof(T));
        return value;
    }
    bool get_bool(size_t offset, unsigned bit) const {
        return (_message->bytes[offset] >> bit) & 1u;
    }
    size_t target(size_t pointer_at) const {
        return pointer_at + static_cast<size_t>(get<uint64_t>(pointer_at));
    }
    uint32_t array_count(size_t array_offset) const { return get<uint32_t>(array_offset + 4); }
    void get_bytes(size_t offset, void* out, size_t size) const {
        std::memcpy(out, _message->bytes.data() + offset, size);
    }
    std::string get_text(size_t pointer_at) const;
    ScopedFd take_handle(uint32_t index);

private:
    Message* _message;
};

}  // namespace ipc
