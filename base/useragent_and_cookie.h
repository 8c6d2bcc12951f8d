#pragma once

#include <string>

namespace utility {

// "User-Agent: " with the URL table's user agent, and the signed-in user's cookies joined
// into one cookie text with their domains. Without a URL table both stay unchanged.
void get_useragent_and_cookie(std::string& user_agent_line, std::string& cookie);

}  // namespace utility
