// Inter-process messages of the host and the video IPC channel.
#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"
#include "base/qlm/library_manager.h"
#include "quayforge/core/ipc_messages.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/video_ipc_bridge.h"
#include "quayforge/core/video_ipc_channel.h"

namespace quayforge {
namespace {

constexpr char kLogoutFunction[] = "logout_cumbrel_space";
constexpr char kActionFunction[] = "send_action_message";
constexpr int kActionStopsSync = 16;

// Writes the tree on one line; false on a writing failure, with what was written kept.
bool write_one_line(const boost::property_tree::ptree& tree, std::string& out) {
    std::ostringstream text;
    try {
        boost::property_tree::write_json(text, tree, false);
        out = text.str();
        return true;
    } catch (const std::exception&) {
        out = text.str();
        return false;
    }
}

base::qlm::LibraryFunction video_ipc_symbol(const char* name) {
    return base::qlm::find_library_function(base::platform::kLibrarySorvel, name);
}

}  // namespace

std::string ipc_logout_param(int error_code) {
    boost::property_tree::ptree tree;
    tree.put("errNo", std::to_string(error_code));
    std::string out;
    if (!write_one_line(tree, out)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_call_ipc_logout_with_error_code json parse error [%s]",
                     "write_json");
    }
    return out;
}

bool ipc_action_param(int type, const std::string& message, std::string& out) {
    boost::property_tree::ptree tree;
    tree.put("type", std::to_string(type));
    tree.put("message", message);
    return write_one_line(tree, out);
}

}  // namespace quayforge

namespace sdk {

BrowserCode dl_video_mojo_ipc_sdk_send_message(const char* message) {
    const auto function = quayforge::video_ipc_symbol("video_mojo_ipc_sdk_send_message");
    if (!function) return 1;
    return map_video_ipc_result(function.as<int (*)(const char*)>()(message));
}

void dl_video_mojo_ipc_sdk_set_message_callback(quayforge_video_ipc_message_callback callback, void* user_data) {
    const auto function = quayforge::video_ipc_symbol("video_mojo_ipc_sdk_set_message_callback");
    if (!function) return;
    function.as<void (*)(quayforge_video_ipc_message_callback, void*)>()(callback, user_data);
}

int dl_video_mojo_ipc_sdk_get_status() {
    const auto function = quayforge::video_ipc_symbol("video_mojo_ipc_sdk_get_status");
    if (!function) return 0;
    return function.as<int (*)()>()();
}

}  // namespace sdk

extern "C" {

int quayforge_call_ipc_logout(void) {
    auto libraries = utility::get_library_manager();
    if (!libraries) return 0;
    return libraries->call_ipc_function(base::qlm::REMOTE_PROCESS_KALLUN_AGENT, quayforge::kLogoutFunction, "");
}

int quayforge_call_ipc_logout_with_error_code(int code) {
    auto libraries = utility::get_library_manager();
    if (!libraries) return 0;
    return libraries->call_ipc_function(base::qlm::REMOTE_PROCESS_KALLUN_AGENT, quayforge::kLogoutFunction,
                                        quayforge::ipc_logout_param(code));
}

int quayforge_action_message(int type, const char* message) {
    // Type 16 stops the personal sync engine before anything else; its adapter does not run
    // in this build.
    (void)quayforge::kActionStopsSync;
    if (!BASE_CHECK(message != nullptr)) return 7;
    auto libraries = utility::get_library_manager();
    if (!libraries) return 5;
    std::string param;
    if (!quayforge::ipc_action_param(type, message, param)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_action_message json parse error");
        return 5;
    }
    return libraries->call_ipc_function(base::qlm::REMOTE_PROCESS_KALLUN_AGENT, quayforge::kActionFunction, param);
}

int quayforge_call_ipc_exit(void) { return 0; }

int quayforge_lock_app(void) { return 0; }

int quayforge_video_ipc_send_message(const char* message) {
    if (!BASE_CHECK(message != nullptr)) return 7;
    return sdk::dl_video_mojo_ipc_sdk_send_message(message);
}

void quayforge_video_ipc_set_message_callback(quayforge_video_ipc_message_callback callback, void* user_data) {
    sdk::dl_video_mojo_ipc_sdk_set_message_callback(callback, user_data);
}

int quayforge_video_ipc_get_status(void) { return sdk::dl_video_mojo_ipc_sdk_get_status(); }

}  // extern "C"
