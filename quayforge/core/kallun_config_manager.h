#pragma once

#include <string>

#include "base/browser_code.h"

namespace sdk {

// Options of the telemetry agent. Holds nothing: made where it is used.
class KallunConfigManager {
public:
    // The current space id as the agent's "cid" option (10004); 0, also when the agent cannot
    // be reached (its answer is never examined).
    BrowserCode set_cid(const std::string& cid);
};

}  // namespace sdk
