#pragma once

#include <cstdint>

namespace productswitch {

// Segment and bits of segment 2 of the service's switch word for each switch type.
struct SwitchBits {
    std::int32_t segment;
    std::int32_t value;
};

SwitchBits get_bits_of(std::int32_t type);
SwitchBits set_bits_of(std::int32_t type, bool open);

}  // namespace productswitch
