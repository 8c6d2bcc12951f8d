#include "platform/ipc/validator.h"

#include <emmintrin.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace ipc {

namespace {

constexpr int kMaxDepth = 200;
std::atomic<uint64_t> g_invalid_utf8{0};

// Walks the objects of one message. Every object must start 8-aligned at or after the end
// of the object visited before it, and lie inside the message: no overlaps, no loops.
class Walker {
public:
    explicit Walker(const Message& message)
        : _data(message.bytes.data()), _size(message.bytes.size()),
          _handle_used(message.handles.size(), false) {}

    bool claim(size_t offset, size_t length) {
        if (offset % 8 != 0) return fail("VALIDATION_ERROR_MISALIGNED_OBJECT");
        if (offset < _claimed || offset > _size || length > _size - offset) {
            return fail("VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE");
        }
        _claimed = offset + length;
        return true;
    }

    template <typename T>
    T read(size_t offset) const {
        T v{};
        std::memcpy(&v, _data + offset, sizeof(T));
        return v;
    }

    // The target of the pointer at offset; false for null or out of range.
    bool follow(size_t at, size_t* target) {
        const uint64_t relative = read<uint64_t>(at);
        if (relative == 0) return fail("VALIDATION_ERROR_UNEXPECTED_NULL_POINTER");
        if (relative > _size || at + relative > _size) {
            return fail("VALIDATION_ERROR_ILLEGAL_POINTER");
        }
        *target = at + static_cast<size_t>(relative);
        return true;
    }

    bool record(const StructSpec& spec, size_t offset, int depth) {
        if (depth > kMaxDepth) return fail("VALIDATION_ERROR_MAX_RECURSION_DEPTH");
        if (offset % 8 != 0) return fail("VALIDATION_ERROR_MISALIGNED_OBJECT");
        if (offset > _size || _size - offset < 8) return fail("VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE");
        const uint32_t size = read<uint32_t>(offset);
        const uint32_t version = read<uint32_t>(offset + 4);
        if (size < 8 || (version == 0 && size != spec.size) || (version > 0 && size < spec.size)) {
            return fail("VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER", spec.name);
        }
        if (!claim(offset, size)) return false;
        for (uint32_t i = 0; i < spec.field_count; ++i) {
            const FieldSpec& field = spec.fields[i];
            const size_t at = offset + field.offset;
            _where = field.name;
            switch (field.kind) {
                case Kind::kEnum:
                    if (!field.is_known_enum(read<int32_t>(at))) {
                        return fail("VALIDATION_ERROR_UNKNOWN_ENUM_VALUE", field.name);
                    }
                    break;
                case Kind::kPendingRemote:
                    if (!handle(read<uint32_t>(at))) return false;
                    break;
                case Kind::kString:
                case Kind::kStruct:
                case Kind::kArray: {
                    size_t target;
                    if (!follow(at, &target)) return false;
                    if (!object(field, field.kind, target, depth + 1)) return false;
                    break;
                }
                default:
                    break;
            }
        }
        return true;
    }

    bool object(const FieldSpec& field, Kind kind, size_t target, int depth) {
        if (kind == Kind::kStruct) return record(*field.nested, target, depth);
        const Kind element = kind == Kind::kString ? Kind::kUint8 : field.element;
        return array(field, element, target, depth);
    }

    bool array(const FieldSpec& field, Kind element, size_t offset, int depth) {
        if (depth > kMaxDepth) return fail("VALIDATION_ERROR_MAX_RECURSION_DEPTH");
        if (offset % 8 != 0) return fail("VALIDATION_ERROR_MISALIGNED_OBJECT");
        if (offset > _size || _size - offset < 8) return fail("VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE");
        const uint32_t size = read<uint32_t>(offset);
        const uint32_t count = read<uint32_t>(offset + 4);
        const uint64_t needed = element == Kind::kBool
                                    ? 8 + (uint64_t{count} + 7) / 8
                                    : 8 + uint64_t{count} * element_size(element);
        if (size < needed) return fail("VALIDATION_ERROR_UNEXPECTED_ARRAY_HEADER", field.name);
        if (!claim(offset, size)) return false;
        // Plain numbers and bools need no look at each element.
        if (element != Kind::kEnum && element != Kind::kString && element != Kind::kStruct) return true;
        const size_t first = offset + 8;
        const size_t stride = element_size(element);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = first + size_t{i} * stride;
            if (element == Kind::kEnum) {
                if (!field.is_known_enum(read<int32_t>(at))) {
                    return fail("VALIDATION_ERROR_UNKNOWN_ENUM_VALUE", field.name);
                }
            } else if (element == Kind::kString || element == Kind::kStruct) {
                size_t target;
                if (!follow(at, &target)) return false;
                const bool ok = element == Kind::kStruct
                                    ? record(*field.nested, target, depth + 1)
                                    : array(field, Kind::kUint8, target, depth + 1);
                if (!ok) return false;
            }
        }
        return true;
    }

    bool handle(uint32_t index) {
        if (index == 0xFFFFFFFFu) return fail("VALIDATION_ERROR_UNEXPECTED_INVALID_HANDLE");
        if (index >= _handle_used.size() || _handle_used[index]) {
            return fail("VALIDATION_ERROR_ILLEGAL_HANDLE");
        }
        _handle_used[index] = true;
        return true;
    }

    bool fail(const char* code, const char* where = nullptr) {
        _error = code;
        if (where || _where) {
            _error += " (";
            _error += where ? where : _where;
            _error += ")";
        }
        return false;
    }

    const std::string& error() const { return _error; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _claimed = 0;
    std::vector<bool> _handle_used;
    const char* _where = nullptr;
    std::string _error;
};

const MethodSpec* find_method(const InterfaceSpec& spec, uint32_t name) {
    for (uint32_t i = 0; i < spec.method_count; ++i) {
        if (spec.methods[i].message_name == name) return &spec.methods[i];
    }
    return nullptr;
}

}  // namespace

uint32_t element_size(Kind kind) {
    switch (kind) {
        case Kind::kBool:
            return 0;
        case Kind::kUint8:
            return 1;
        case Kind::kInt32:
        case Kind::kFloat:
        case Kind::kEnum:
            return 4;
        default:
            return 8;
    }
}

bool Validator::validate(const InterfaceSpec& spec, Direction direction, const Message& message,
                         const MethodSpec** method, std::string* error) {
    *method = nullptr;
    MessageHeader header;
    const char* header_error = nullptr;
    if (!parse_header(message, &header, &header_error)) {
        *error = header_error;
        return false;
    }
    if (header.name >= kFirstControlName) return true;
    const MethodSpec* found = find_method(spec, header.name);
    if (!found) {
        *error = "VALIDATION_ERROR_MESSAGE_HEADER_UNKNOWN_METHOD";
        return false;
    }
    const bool expects = (header.flags & kFlagExpectsResponse) != 0;
    const bool is_response = (header.flags & kFlagIsResponse) != 0;
    bool flags_ok = (header.flags & kFlagIsSync) == 0 && !(expects && is_response);
    if (direction == Direction::kRequest) {
        flags_ok = flags_ok && !is_response && expects == found->has_reply;
    } else {
        flags_ok = flags_ok && is_response && found->has_reply;
    }
    if (!flags_ok) {
        *error = "VALIDATION_ERROR_MESSAGE_HEADER_INVALID_FLAGS (";
        *error += found->name;
        *error += ")";
        return false;
    }
    const StructSpec* record = direction == Direction::kRequest ? found->params : found->reply;
    Walker walker(message);
    if (!walker.claim(0, header.header_size) || !walker.record(*record, header.header_size, 0)) {
        *error = walker.error();
        return false;
    }
    *method = found;
    return true;
}

bool Validator::validate_record(const StructSpec& spec, const Message& message, size_t offset,
                                std::string* error) {
    Walker walker(message);
    if (!walker.record(spec, offset, 0)) {
        *error = walker.error();
        return false;
    }
    return true;
}

bool is_valid_utf8(const char* data, size_t size) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        // Plain ASCII 64 and then eight bytes at a time: the common case for paths and JSON.
        while (i + 64 <= size) {
            const auto* block = reinterpret_cast<const __m128i*>(s + i);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                             _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
            if (_mm_movemask_epi8(any) != 0) break;
            i += 64;
        }
        if (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= size) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

void count_invalid_utf8() { ++g_invalid_utf8; }

uint64_t invalid_utf8_count() { return g_invalid_utf8.load(); }

}  // namespace ipc
