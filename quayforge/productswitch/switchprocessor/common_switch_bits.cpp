#include "quayforge/productswitch/switchprocessor/common_switch_bits.h"

namespace productswitch {

SwitchBits get_bits_of(std::int32_t type) {
    switch (type) {
        case 1: return {2, 32};
        case 2: return {2, 192};
        default: return {0, 0};
    }
}

SwitchBits set_bits_of(std::int32_t type, bool open) {
    switch (type) {
        case 1: return {2, 32};
        case 2: return {2, open ? 64 : 192};
        case 3: return {2, open ? 192 : 128};
        default: return {0, 0};
    }
}

}  // namespace productswitch
