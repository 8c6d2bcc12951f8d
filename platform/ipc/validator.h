#pragma once

#include <string>

#include "platform/ipc/message.h"
#include "platform/ipc/schema.h"

namespace ipc {

// Checks a received interface message against its interface before any of it is decoded.
// On refusal error names the rule that failed and where.
class Validator {
public:
    enum class Direction { kRequest, kResponse };

    // The method the message names, or null (control messages pass unchecked: null with
    // true). False when the message is refused.
    static bool validate(const InterfaceSpec& spec, Direction direction, const Message& message,
                         const MethodSpec** method, std::string* error);

    // Checks one record placed at offset of the message, and everything it points to.
    static bool validate_record(const StructSpec& spec, const Message& message, size_t offset,
                                std::string* error);
};

// Where a received text is not valid UTF-8 it is delivered unchanged and counted here.
uint64_t invalid_utf8_count();
bool is_valid_utf8(const char* data, size_t size);
void count_invalid_utf8();

}  // namespace ipc
