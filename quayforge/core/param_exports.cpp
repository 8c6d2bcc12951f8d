// Kernel parameters by id.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale>
#include <string>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/platform/app_folders.h"
#include "base/platform/platform_library.h"
#include "base/platform/platform_paths.h"
#include "base/platform/system_facts.h"
#include "base/platform/user_folders.h"
#include "base/util/cookie_domain.h"
#include "base/util/file_helpers.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/unique_cfg.h"
#include "quayforge/core/export_text.h"
#include "quayforge/core/kernel_utility.h"
#include "quayforge/core/param_ids.h"
#include "quayforge/core/plugin_sdk_bridge.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/sdk/kernel/sdk_lirrap2p.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace quayforge {
namespace {

const char* flag(bool on) { return on ? "1" : "0"; }

constexpr int32_t kDownloadKinds = 27;
constexpr int32_t kUploadKinds = 0x5D79;
constexpr int32_t kP2pParamRead = 12;
constexpr int32_t kP2pParamWrite = 38;

bool transfer_running() {
    return utility::has_file_downloading(kDownloadKinds) || utility::has_file_uploading(kUploadKinds);
}

bool p2p_mode_text(std::string& out) {
    auto switches = utility::peers::get_productswitch_manager();
    if (!switches) return false;
    int32_t mode = 0;
    if (switches->get_p2p_mode(&mode) != 0) return false;
    out = std::to_string(mode);
    return true;
}

void p2p_param_text(std::string& out) {
    if (!utility::get_lirra_p2p_manager()) return;
    (void)sdk::sdk_lirrap2p_get_param(kP2pParamRead, out);
}

BrowserCode set_p2p_param(const std::string& value) {
    auto engine = utility::get_lirra_p2p_manager();
    if (!engine) return 7;
    engine->lirrap2p_set_param(kP2pParamWrite, value.c_str());
    return 0;
}

bool cpu_is_arm64() {
    std::string cpu;
    bool arm = false;
    try {
        cpu = base::platform::get_cpu_type();
        arm = boost::algorithm::starts_with(boost::algorithm::to_lower_copy(cpu, std::locale()), "apple");
        internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                     "quayforge_get_param_by_id function, app_param_id is APP_PARAM_ID_CPU_IS_ARM64, cpu_arch is %s, "
                     "is_arm64 is %s",
                     cpu.c_str(), flag(arm));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "quayforge_get_param_by_id function app_param_id is APP_PARAM_ID_CPU_IS_ARM64, error: %s",
                     e.what());
        arm = false;
    }
    return arm;
}

bool table_text(BrowserCode (weburl::WebUrlManager::*get)(std::string&), std::string& out) {
    auto table = weburl::get_weburlmanager();
    return table && (table.get()->*get)(out) == 0;
}

bool is_store_channel() {
    std::string channel;
    if (!table_text(&weburl::WebUrlManager::get_channel, channel)) return false;
    return channel == "00000000000000000000000016000001" || channel == "00000000000000000000000016000011";
}

std::string apple_info_json() {
    std::string country;
    std::string identifier;
    base::platform::get_apple_info(country, identifier);
    boost::property_tree::ptree tree;
    tree.put("country_code", country);
    tree.put("identifier", identifier);
    return base::util::convert_ptree_to_string(tree);
}

std::string update_state_json() {
    boost::property_tree::ptree tree;
    tree.put("new_version", "");
    tree.put("latest", "1");
    return base::util::convert_ptree_to_string(tree);
}

// The text of a parameter; false when the id has no value at all (the length stays as it is).
bool param_text(int id, std::string& out) {
    switch (id) {
        case kParamAppCacheDir: out = base::platform::get_app_cache_data_dir(); return true;
        case kParamPersonalCacheDir: (void)table_text(&weburl::WebUrlManager::get_personal_cache_dir, out); return true;
        case kParamDownloadDir: out = base::platform::get_app_def_download_dir(); return true;
        case kParamCommonParam: if (!table_text(&weburl::WebUrlManager::get_common_param, out)) out.clear(); return true;
        case kParamStoredDeviceId:
            if (auto table = weburl::get_weburlmanager()) (void)table->get_device_id(out, true);
            return true;
        case kParamCrashUrl: out = base::util::get_report_crash_url(); return true;
        case kParamCrashDsn: out = base::util::get_report_dsn_url(); return true;
        case kParamRegistryDeviceId:
            if (auto devices = base::kernel::get_device_manager()) (void)devices->get_device_id(out);
            return true;
        case kParamChannelDatabase: out = base::platform::get_app_cache_data_dir() + '/' + "channel.db"; return true;
        case kParamChannelFolder: out = base::platform::get_res_file_path() + "channel"; return true;
        case kParamSyncDir: out = base::platform::get_app_def_sync_dir(); return true;
        case kParamCpuIsArm64: out = flag(cpu_is_arm64()); return true;
        case kParamP2pMode: (void)p2p_mode_text(out); return true;
        case kParamMasSignKey: out = base::util::get_mas_sign_key(); return true;
        case kParamRemoteDownloadDir: out = base::platform::get_app_remote_download_dir(); return true;
        case kParamCrashLocalDir: out = base::util::get_report_crash_local_dir(); return true;
        case kParamLowSystem: out = flag(base::platform::is_system_low_version()); return true;
        case kParamCookieFile: out = base::platform::get_cumbrel_cookie_local_path(); return true;
        case kParamSyncLogDir: out = base::util::get_sync_log_location(); return true;
        case kParamIntelligentHd:
            out = flag(is_local_player_mode() ? sdk::local_media::sdk_vp_check_video_intelligent_hd_support()
                                              : sdk::sdk_vp_check_video_intelligent_hd_support());
            return true;
        case kParamServerTime:
            if (auto table = weburl::get_weburlmanager()) out = std::to_string(table->get_current_sys_time());
            return true;
        case kParamConstantOne: out = "1"; return true;
        case kParamUploadMaxSize: {
            auto center = utility::get_user_center();
            if (!center) return true;
            std::int64_t size = 4294967296LL;
            (void)center->get_upload_file_max_size(&size);
            out = std::to_string(size);
            return true;
        }
        case kParamDelaySyncState: return true;  // no personal sync engine adapter in this build
        case kParamP2pParam12: p2p_param_text(out); return true;
        case kParamUpdateState: out = update_state_json(); return true;
        case kParamEmpty: return true;
        case kParamCaBundle: out = base::platform::get_res_file_path() + "cacert.pem"; return true;
        case kParamNetworkAvailable: out = flag(utility::is_network_available()); return true;
        case kParamTransferRunning: out = flag(transfer_running()); return true;
        case kParamSafeboxToken: out = utility::get_safebox_token(); return true;
        case kParamStoreInfo: out = apple_info_json(); return true;
        case kParamStoreChannel: out = flag(is_store_channel()); return true;
        case kParamResourceDir: out = base::platform::get_res_file_path(); return true;
        case kParamUniqueCfg: if (base::util::get_unique_cfg(out) != 0) out.clear(); return true;
        case kParamBackupServerPath: return true;  // no backup manager in this build
        case kParamDesktopDir: out = base::platform::get_sys_desktop_path(); return true;
        case kParamDocumentsDir: out = base::platform::get_sys_documents_path(); return true;
        case kParamPicturesDir: out = base::platform::get_sys_pictures_path(); return true;
        case kParamScreenshotPath:
            (void)base::util::get_app_setting_value_by_key("local_info", "screenshot_image_save_path", out);
            return true;
        case kParamConstantZero41:
        case kParamConstantZero46:
        case kParamConstantZero51:
        case kParamConstantZero52:
        case kParamConstantZero55: out = "0"; return true;
        default: return false;
    }
}

// A signed decimal 32-bit number, the whole text.
bool parse_int32(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 16) return false;
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

BrowserCode set_param(int id, const std::string& value) {
    switch (id) {
        case kParamP2pMode: return value.empty() ? 7 : utility::set_p2p_mode(value);
        case kParamDelaySyncState: {
            int32_t delay = 0;
            if (!parse_int32(value, delay)) return 7;
            return 7;  // no personal sync engine adapter in this build
        }
        case kParamP2pParam12: return set_p2p_param(value);
        case kParamBackupServerPath: return 0;  // no backup manager in this build; nothing to tell
        case kParamScreenshotPath:
            (void)base::util::set_app_setting_value_by_key("local_info", "screenshot_image_save_path", value);
            // The video players would take the folder too; no player manager runs in this build.
            return 0;
        case 22: case 33: case 34: case 35: case 36: case 45: case 51: case 53: return 5;
        case 29: case 38: case 43: case 52: return 8;
        default: return 7;
    }
}

}  // namespace
}  // namespace quayforge

extern "C" {

char* quayforge_get_param_by_id(int id, int32_t* length) {
    if (!BASE_CHECK(id >= 0) || !BASE_CHECK(length != nullptr)) return nullptr;
    std::string text;
    if (!quayforge::param_text(id, text)) return nullptr;
    return quayforge::export_text(text, length);
}

int quayforge_set_param_by_id(int id, const char* value) {
    if (!BASE_CHECK(value != nullptr)) return 7;
    return quayforge::set_param(id, value);
}

}  // extern "C"
