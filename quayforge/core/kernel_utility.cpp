#include "quayforge/core/kernel_utility.h"

#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include <sys/xattr.h>

#include <cerrno>

#include "base/internal_log.h"
#include "quayforge/weburl/web_url_manager.h"
#include "base/util/ptree_json.h"

namespace utility {

BrowserCode create_dir(const std::string& path) {
    if (path.empty()) return 7;
    try {
        boost::system::error_code ec;
        if (boost::filesystem::is_directory(path, ec)) return 0;
        boost::filesystem::create_directories(path);
        return boost::filesystem::is_directory(path, ec) ? 0 : 1;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "utility::create_dir exception[%s]", e.what());
        return 1;
    }
}

bool is_login() {
    auto table = weburl::get_weburlmanager();
    return table && !table->get_uk().empty();
}

bool is_need_clear_login_state(const char* json) {
    if (json == nullptr) return false;
    auto table = weburl::get_weburlmanager();
    if (!table) return false;
    const std::string stored = table->get_uk();
    if (stored.empty()) return false;
    try {
        boost::property_tree::ptree tree;
        if (!base::util::read_json_bounded(json, tree)) throw std::invalid_argument("login json");
        auto uk = tree.get_optional<std::string>("uk");
        return !uk || *uk != stored;
    } catch (const std::exception&) {
        // The text holds cookies: it is never logged.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "is_need_clear_login_state param invalid");
        return true;
    }
}

}  // namespace utility

namespace quayforge {

bool is_local_player_init_mode(const char* command_line) {
    if (command_line == nullptr || *command_line == '\0') return false;
    static const std::string kPrefix = "--mode=";
    static const std::string kVideoPlayer = "video_player";
    std::string mode;
    std::istringstream in(command_line);
    std::string token;
    while (std::getline(in, token, '|')) {
        if (token.find(kPrefix) == 0) mode = token.substr(kPrefix.size());
    }
    return mode == kVideoPlayer;
}

// Linux keeps foreign attribute names in the user namespace.
const char* const kQuarantineAttribute = "user.com.apple.quarantine";

int remove_quarantine_attribute(const std::string& path) {
    if (::removexattr(path.c_str(), kQuarantineAttribute) == 0) return 0;
    // ENODATA is this platform's "no such attribute".
    return errno == ENODATA ? 0 : errno;
}

}  // namespace quayforge
