#pragma once

#include <string>

namespace base {
namespace util {

// The device identifier every server request carries:
// "RIVIDI2-O_" + 24 code characters + 8 hex digits of a CRC-32 + "-" + the machine's guid.
// The new scheme takes the code from the "pc_code" setting of "local_info", making and
// storing it on first use; the old scheme uses zeros.
std::string get_device_id(bool new_scheme);

}  // namespace util
}  // namespace base
