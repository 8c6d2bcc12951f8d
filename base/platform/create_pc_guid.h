#pragma once

#include <string>

namespace base {
namespace platform {

// The machine's identity text: "M_" + a network adapter's hardware address (upper-case
// hex, "0" when there is none) + "_C_" + the processor id.
class CreatePCGuid {
public:
    // `new_scheme` prefers adapters backed by a physical device; the old scheme takes the
    // first adapter by name. Always answers 1.
    static int get_pc_guid(std::string& guid, bool new_scheme);
};

}  // namespace platform
}  // namespace base
