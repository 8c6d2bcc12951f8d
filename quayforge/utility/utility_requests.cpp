#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_encoding.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace utility {
namespace {

// The signing key is a shipped application setting, not a constant of the code.
std::string share_download_sign_key() {
    std::string key;
    (void)base::util::get_app_setting_value_by_key("application", "share_download_sign_key", key, false);
    return key;
}

}  // namespace

BrowserCode get_share_download_url(const std::string& extra, std::uint32_t timestamp, std::uint32_t start,
                                   std::uint32_t limit, std::string& url, std::int32_t retries,
                                   std::int32_t status, std::int32_t code) {
    if (!BASE_CHECK(!extra.empty())) return 1;
    if (!BASE_CHECK(timestamp != 0)) return 1;
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 1;
    const std::string key = share_download_sign_key();
    if (!BASE_CHECK(!key.empty())) return 1;
    std::string formed;
    if (table->get_share_download_url(start, limit, formed, retries, status, code) != 0) return 1;
    std::string device_id;
    (void)table->get_device_id(device_id, true);
    const std::string sign_text = extra + "_" + device_id + "_" + std::to_string(timestamp);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(sign_text.data()), sign_text.size(), digest, &length) == nullptr) {
        length = 0;
    }
    (void)BASE_CHECK(length == 20);
    const std::string sign = base::util::bin_to_str(digest, static_cast<int>(length));
    formed += "&timestamp=" + std::to_string(timestamp) + "&sign=" + sign;
    std::string logid;
    (void)table->get_random_id(logid);
    formed += "&logid=" + logid;
    url = formed;
    return 0;
}

std::string get_safebox_token() {
    try {
        auto engine = g_object_http_engine.get();
        if (!BASE_CHECK(engine)) return std::string();
        std::string cookie;
        (void)base::http::HttpEngine::get_cache_cookie("SBOXTKN", cookie);
        if (cookie.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "sboxtkn cookie is empty");
            return std::string();
        }
        static const std::string kName = "SBOXTKN=";
        const std::size_t at = cookie.find(kName);
        if (at == std::string::npos) {
            // The cookie text is the safe box's credential: only its length is shown.
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "sboxtkn key not found in cookie, [%zu bytes]", cookie.size());
            return std::string();
        }
        const std::string rest = cookie.substr(at + kName.size());
        if (rest.find('=') == std::string::npos) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "invalid sboxtkn format, [%zu bytes]", cookie.size());
            return std::string();
        }
        return rest.substr(0, rest.find(';'));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_safebox_token error: %s", e.what());
        return std::string();
    }
}

BrowserCode get_uk(std::int64_t& uk) {
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 2;
    const std::string text = table->get_uk();
    std::int64_t value = 0;
    std::string error;
    if (!parse_int64(text, value, &error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_uk lexical_cast %s, uk:%s", error.c_str(), text.c_str());
        return 1;
    }
    uk = value;
    return 0;
}

bool is_stop_file_diff_uk() {
    std::string listed;
    if (base::util::get_app_setting_value_by_key("application", "stop_file_diff_uk", listed, false) != 0 ||
        listed.empty()) {
        return false;
    }
    std::int64_t uk = 0;
    if (get_uk(uk) != 0 || uk <= 0) return false;
    std::vector<std::string> entries;
    boost::split(entries, listed, boost::is_any_of(";"), boost::token_compress_on);
    const std::string mine = std::to_string(uk);
    for (const std::string& entry : entries) {
        if (!entry.empty() && entry == mine) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::is_stop_file_diff_uk hit uk=%lld",
                         static_cast<long long>(uk));
            return true;
        }
    }
    return false;
}

bool is_application_ratio_switch_enable(const std::string& key, bool use_numeric_id) {
    if (key.empty()) return false;
    std::int32_t ratio = 0;
    (void)base::util::get_app_setting_value_by_key("application", key, ratio);
    auto table = get_web_url_manager();
    if (!table) return false;
    std::int64_t id = 0;
    if (use_numeric_id) {
        const std::uint64_t uid = table->get_uid();
        if (uid > static_cast<std::uint64_t>(INT64_MAX)) return false;
        id = static_cast<std::int64_t>(uid);
    } else if (!parse_int64(table->get_uk(), id)) {
        return false;
    }
    if (id <= 0) return false;
    return id % 100 < ratio;
}

bool is_direct_diff_check_data_report() {
    return is_application_ratio_switch_enable("direct_diff_check_data_report_switch_ratio", false);
}

BrowserCode is_instant_speed_statistic_enable(bool& sampled) {
    sampled = false;
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 5;
    const bool member = table->get_vip_flag() != 0;
    std::int64_t percent = 100;
    std::int64_t mod = 100;
    (void)base::util::get_app_setting_value_by_key(
        "system_limit", member ? "statistic_member_sample_percent" : "statistic_sample_percent", percent);
    (void)base::util::get_app_setting_value_by_key(
        "system_limit", member ? "statistic_member_sample_mod" : "statistic_sample_mod", mod);
    if (!BASE_CHECK(percent >= 0)) return 1;
    if (!BASE_CHECK(mod >= 1)) return 1;
    std::int64_t uk = 0;
    std::string error;
    if (!parse_int64(table->get_uk(), uk, &error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "is_instant_speed_statistic_enable lexical_cast %s", error.c_str());
        uk = 0;
    }
    sampled = uk % mod < percent;
    return 0;
}

std::int32_t compare_version(const std::string& first, const std::string& second) {
    if (first.empty() || second.empty()) return -1;
    std::vector<std::string> a;
    std::vector<std::string> b;
    boost::split(a, first, boost::is_any_of("."), boost::token_compress_on);
    boost::split(b, second, boost::is_any_of("."), boost::token_compress_on);
    try {
        const std::size_t positions = std::max(a.size(), b.size());
        for (std::size_t i = 0; i < positions; ++i) {
            const int x = i < a.size() ? std::stoi(a[i]) : 0;
            const int y = i < b.size() ? std::stoi(b[i]) : 0;
            if (x > y) return 1;
            if (x < y) return -1;
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "compare_version error: %s", e.what());
        return -1;
    }
}

BrowserCode refresh_upload_size_limit() {
    BrowserCode upload = 5;
    if (auto library = peers::get_upload_limit()) {
        upload = library->refresh_upload_limit();
    } else {
        // The upload library's refresh needs the user centre, which is not running.
        (void)BASE_CHECK(false);
    }
    if (upload != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "tcusdk refresh_upload_limit error: %d", upload);
    auto enterprise = peers::get_ent_merrow_adapter();
    if (!enterprise) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "entsyncsdk refresh_upload_limit error: %d", 1);
        return 1;
    }
    const BrowserCode answer = enterprise->refresh_upload_limit();
    if (answer != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "entsyncsdk refresh_upload_limit error: %d", answer);
    return answer;
}

}  // namespace utility
