// The host's utility exports. The game centre, device registry, web page bridge, recent
// files, click reports, image viewer and personal file list are not part of this build yet:
// those exports check their arguments and answer their code for a missing manager.
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/browser_code.h"
#include "base/internal_log.h"
#include "base/log_instant_report.h"
#include "base/platform/platform_open.h"
#include "base/platform/system_services.h"
#include "base/sdk/sdk_kallun.h"
#include "quayforge/core/quayforge.h"
#include "base/util/ptree_json.h"

namespace {

bool present(const void* argument) { return BASE_CHECK(argument != nullptr); }

// A manager that does not run: one assertion line and the export's code for it.
BrowserCode manager_missing(BrowserCode code) {
    BASE_CHECK(false);
    return code;
}

bool valid_level(int level) { return level == 16 || level == 32 || level == 48 || level == 64; }

// A window handle: decimal digits only, within the platform's handle type.
bool parse_handle(const std::string& text, long long& handle) {
    if (text.empty() || text.size() > 19) return false;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
    handle = static_cast<long long>(value);
    return true;
}

bool parse_flag(const std::string& text, bool& flag) {
    if (text == "true" || text == "1") {
        flag = true;
    } else if (text == "false" || text == "0") {
        flag = false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int quayforge_hide_taskbar(const char* json) {
    if (!present(json)) return 7;
    try {
        boost::property_tree::ptree tree;
        std::string error;
        if (!base::util::read_json_bounded(json, tree, &error)) throw std::invalid_argument(error);
        long long handle = 0;
        if (!parse_handle(tree.get<std::string>("hwnd"), handle)) {
            throw std::invalid_argument("hwnd is not a window handle");
        }
        // A flag that is there but not a boolean is an error, not the default.
        bool hide = true;
        if (tree.count("is_hide") != 0 && !parse_flag(tree.get<std::string>("is_hide"), hide)) {
            throw std::invalid_argument("is_hide is not a boolean");
        }
        if (handle == 0) return 2;
        return base::platform::hide_taskbar(handle, hide) ? 0 : 2;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_hide_taskbar error: %s", e.what());
        return 2;
    }
}

int quayforge_kallun_log(int level, const char* category, const char* text, const char* extra) {
    if (!present(category) || !present(text)) return 7;
    // An unknown level is passed on as the agent's lowest one rather than as a bad enum.
    const LogClass log_class = valid_level(level) ? static_cast<LogClass>(level) : LOG_DETAIL;
    (void)sdk::sdk_kallun_log(log_class, category, text, extra);
    return 0;
}

int64_t quayforge_kallun_logid(void) { return sdk::sdk_kallun_random_logid(); }

int quayforge_restart_local_file_view(int flag) {
    // With the enterprise sync engine adapter the current space's sync folder would be found
    // first; the file view restart itself has no effect on this platform.
    (void)flag;
    return 0;
}

int quayforge_shutdown_system(void) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "quayforge_shutdown_system");
    return base::platform::shutdown_system() ? 0 : 2;
}

int quayforge_refresh_device_status(void) { return manager_missing(1); }

int quayforge_create_game_desktop_short_cut(const char* name, const char* game_url, const char* icon_url) {
    if (!present(name) || !present(icon_url) || !present(game_url)) return 7;
    return 5;
}

int quayforge_handle_game_download_complete(const char* first, uint64_t size, const char* third, const char* fourth) {
    if (!present(first) || !BASE_CHECK(size != 0) || !present(third) || !present(fourth)) return 7;
    return 5;
}

int quayforge_game_can_download(const char* text) { return present(text) ? 5 : 7; }

int quayforge_game_center_switch_page(const char* first, const char* second) {
    if (!present(first) || !present(second)) return 7;
    return 5;
}

int quayforge_game_center_close_page(const char* text) { return present(text) ? 5 : 7; }

int quayforge_game_center_close_all(void) { return 5; }

int quayforge_game_center_update_hwnd_size(const char* text) { return present(text) ? 5 : 7; }

int quayforge_game_center_has_embed_game(const char* text) { return present(text) ? 5 : 7; }

int quayforge_hide_cursor(int hide) {
    if (hide != 0) {
        base::platform::hide_cursor();
    } else {
        base::platform::show_cursor();
    }
    return 0;
}

int quayforge_log_instant_report(void) { return log_instant_report(); }

int quayforge_choose_win_local_files(int first, int second, void* result) {
    (void)first;
    (void)second;
    (void)present(result);
    return 0;
}

int quayforge_jump_to_web_win(void* argument) { return present(argument) ? 2 : 7; }

int quayforge_cumbrel_upgrade_notify(void) { return manager_missing(5); }

int quayforge_file_usage_report(int64_t file_id, int64_t time) {
    (void)file_id;
    (void)time;
    return manager_missing(5);
}

int quayforge_create_folder_desktop_shortcut(void) { return 8; }

int quayforge_ocpc_report(const char* click_id, int kind) {
    if (!present(click_id) || !BASE_CHECK(kind != 0)) return 7;
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "quayforge_ocpc_report id[%s] type[%d]", click_id, kind);
    return 5;
}

int quayforge_preview_image(const char* space_id, const char* param) {
    if (!present(space_id) || !present(param)) return 7;
    return 2;
}

}  // extern "C"
