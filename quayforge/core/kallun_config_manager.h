#pragma once

#include <string>

#include "base/browser_code.h"

namespace sdk {

// Options of the telemetry agent. Holds nothing: each caller makes one on the stack, calls
// one operation and drops it; every value lives in the agent.
class KallunConfigManager {
public:
    // Starts the agent with its log folder "AppData/" under the folder ("lvp" names in
    // local-playback mode). 0; the folder-creation code when the folder cannot be made.
    BrowserCode init_kallun(const std::string& folder, bool local_player);
    // Ends the agent; 0.
    BrowserCode uninit_kallun();
    // Upload identity, trace filters, limits and upload endpoints from the URL table and the
    // "system_limit" settings. 0; 5 without URL table; 1 when a built-in device is missing.
    BrowserCode set_common_config();
    // User and VIP flag of the signed-in user, with an empty cookie list. 0; 5 without URL table.
    BrowserCode set_login_state();
    // After a logout the agent's uploads name no user; 0.
    BrowserCode clear_login_state();
    // The VIP flag alone. 0; 5 without URL table.
    BrowserCode set_vip_flag();
    // The experiment values as one text; 0.
    BrowserCode set_abtest_info(std::string info);
    // The current space id as the agent's "cid" option (10004); 0, also when the agent cannot
    // be reached (its answer is never examined).
    BrowserCode set_cid(std::string cid);
};

}  // namespace sdk
