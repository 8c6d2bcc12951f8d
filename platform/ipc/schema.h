#pragma once

#include <cstdint>

namespace ipc {

// What the validator needs to know of the records on the wire. The generated bindings fill
// these tables from the interface descriptions; only the fields that can be wrong beyond
// their size (pointers, enums, handles) are listed, in declaration order.
enum class Kind : uint8_t {
    kBool,
    kUint8,
    kInt32,
    kInt64,
    kUint64,
    kFloat,
    kDouble,
    kEnum,
    kString,
    kStruct,
    kArray,
    kPendingRemote,
};

struct StructSpec;

struct FieldSpec {
    const char* name;
    Kind kind;
    uint32_t offset;
    // kEnum, or an array of enums: the closed set of values.
    bool (*is_known_enum)(int32_t);
    // kStruct, or an array of structs.
    const StructSpec* nested;
    // kArray: the element kind.
    Kind element;
};

struct StructSpec {
    const char* name;
    uint32_t size;  // encoded size at version 0, header included
    const FieldSpec* fields;
    uint32_t field_count;
};

struct MethodSpec {
    const char* name;
    uint32_t ordinal;  // position in the interface
    uint32_t message_name;
    bool has_reply;
    const StructSpec* params;
    const StructSpec* reply;  // null without a reply
};

struct InterfaceSpec {
    const char* full_name;
    const MethodSpec* methods;
    uint32_t method_count;
};

// Size of one array element in bytes; bools count 0 (they are bits).
uint32_t element_size(Kind kind);

}  // namespace ipc
