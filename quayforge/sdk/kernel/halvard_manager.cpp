#include "quayforge/sdk/kernel/halvard_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <boost/make_shared.hpp>

#include "base/exit_manager.h"
#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/sdk/sdk_kallun.h"
#include "base/timer/clock.h"
#include "base/util/setting_accessors.h"
#include "quayforge/sdk/kernel/halvard_wrapper.h"
#include "quayforge/weburl/web_url_manager.h"

base::SafeRefcountObject<sdk::HalvardManager> g_object_halvard_manager;

namespace sdk {
namespace {

// The base library's HTTP engine reaches the running manager through this.
struct RunningRequestSecurity : base::kernel::RequestSecurityService {
    std::string encrypt_uri(const std::string& uri, const std::string& cookie) override {
        const auto manager = g_object_halvard_manager.get();
        return manager ? manager->encrypt_uri(uri, cookie) : std::string();
    }
    bool enable_remove_plain_cookie_data() override {
        const auto manager = g_object_halvard_manager.get();
        return manager ? manager->enable_remove_plain_cookie_data() : false;
    }
};

// Decimal digits only, within 64 bits; the reason otherwise.
bool parse_user_key(const std::string& text, std::uint64_t& value, std::string& error) {
    if (text.empty()) {
        error = "empty user key";
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            error = "user key is not a number";
            return false;
        }
    }
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        error = "user key out of range";
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

BrowserCode HalvardManager::initialize() {
    base::kernel::set_request_security_manager(boost::make_shared<RunningRequestSecurity>());
    return 0;
}

void HalvardManager::uninitialize() {
    base::kernel::set_request_security_manager(nullptr);
    std::lock_guard<std::mutex> lock(_init_mutex);
    if (!_initialized.load()) return;
    const BrowserCode code = HalvardWrapper::dl_halvard_uninit();
    if (code != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "Failed to uninitialize HalvardManager, error: %d", code);
    _initialized = false;
}

void HalvardManager::init_halvard_internal() {
    // Callers arriving together wait for one attempt instead of each starting the library.
    std::lock_guard<std::mutex> lock(_init_mutex);
    if (_initialized.load()) return;
    const std::int64_t start = base::timer::steady_ms();
    const BrowserCode code = HalvardWrapper::dl_halvard_init();
    (void)add_sec_init_elaspsed_item(base::timer::steady_ms() - start);
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "Failed to initialize HalvardManager, error: %d", code);
        return;
    }
    _initialized = true;
}

bool HalvardManager::ensure_initialized() {
    if (!_initialized.load()) init_halvard_internal();
    return BASE_CHECK(_initialized.load());
}

std::string HalvardManager::encrypt_uri(const std::string& uri, const std::string& cookie) {
    if (!ensure_initialized()) return std::string();
    return HalvardWrapper::dl_halvard_encrypt_uri(uri, cookie);
}

std::string HalvardManager::encrypt_cookie(const std::string& cookie) {
    if (!ensure_initialized()) return std::string();
    return HalvardWrapper::dl_halvard_encrypt_cookie(cookie);
}

std::string HalvardManager::get_version() { return HalvardWrapper::dl_halvard_version(); }

BrowserCode HalvardManager::add_sec_init_elaspsed_item(std::int64_t milliseconds) {
    char extra[64];
    std::snprintf(extra, sizeof extra, "{\"time_duration\":%lld}", static_cast<long long>(milliseconds));
    char record[160];
    std::snprintf(record, sizeof record, "op=http_engine_page@#type=%s@#count=1@#bhv_ext=%s", "halvard_init_elapsed",
                  extra);
    (void)sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", record, "");
    return 0;
}

bool HalvardManager::enable_remove_plain_cookie_data() {
    const auto exit_manager = base::ExitManager::get_instance();
    if (!exit_manager || exit_manager->is_exit()) return false;
    const auto table = weburl::get_weburlmanager();
    if (!table) return false;
    // Read at every call: the signed-in user decides, also after a switch of account.
    const std::string uk = table->get_uk();
    std::uint64_t value = 0;
    std::string error;
    if (!parse_user_key(uk, value, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "Failed to enable_remove_plain_cookie_data, error: %s", error.c_str());
        return false;
    }
    if (!BASE_CHECK(value != 0)) return false;
    int32_t percent = 0;
    if (base::util::get_app_setting_value_by_key("application", "enable_remove_plain_cookie_data_percent", percent) !=
        0) {
        percent = 0;
    }
    return static_cast<std::int64_t>(value % 10000) < static_cast<std::int64_t>(percent);
}

}  // namespace sdk
