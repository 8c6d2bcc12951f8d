// The configuration refresh of the application settings: version check, then the data of
// each newer type, one request at a time.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/setting/app_cfg_invoke_processor.h"
#include "base/setting/app_setting_manager.h"
#include "base/timer/async_timer.h"

namespace base {
namespace setting {

bool AppSettingManager::to_int32(const std::string& text, int32_t& out) {
    std::size_t at = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
    if (at >= text.size()) return false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    if (text.size() - at > 12) return false;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

void AppSettingManager::set_update_intervals_ms(int first_ms, int period_ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _first_update_ms = first_ms;
    _update_period_ms = period_ms;
}

void AppSettingManager::set_request_retry_interval_ms(int ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _request_retry_ms = ms;
}

int64_t AppSettingManager::request_cookie() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _request_cookie;
}

int AppSettingManager::start_update_data_timer(int seconds) { return start_update_data_timer_ms(seconds * 1000); }

int AppSettingManager::start_update_data_timer_ms(int delay_ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!BASE_CHECK(_update_timer)) return 5;
    boost::shared_ptr<AppSettingManager> self = shared_from_this();
    (void)_update_timer->start(delay_ms, false, [self] { self->on_update_data_timer(); });
    return 0;
}

void AppSettingManager::on_update_data_timer() {
    const std::string body = get_check_type_body_param();
    (void)update_data(true, body);
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_update_timer) (void)_update_timer->cancel();
    (void)start_update_data_timer_ms(_update_period_ms);
}

std::string AppSettingManager::get_check_type_body_param() {
    update_cur_cfg_type_version();
    boost::recursive_mutex::scoped_lock lock(_mutex);
    std::string body = "cfg={";
    bool first = true;
    for (const auto& type : _cfg_type_versions) {
        if (!first) body += ",";
        first = false;
        body += "\"" + type.first + "\":" + std::to_string(type.second);
    }
    body += "}";
    return body;
}

void AppSettingManager::update_cur_cfg_type_version() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    for (auto& type : _cfg_type_versions) {
        std::string text;
        if (get_string(type.first, APP_SETTING_VERSION_KEY, text) != 0 || text.empty()) continue;
        int32_t version = 0;
        if (!to_int32(text, version)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::update_cur_cfg_type_version cast exception[%s]",
                         text.c_str());
            continue;
        }
        type.second = version;
    }
}

int AppSettingManager::update_data(bool check, const std::string& body) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_request_cookie != -1) return 0;
    const long long cookie = alloc_cookie();
    boost::shared_ptr<AppSettingManager> self = shared_from_this();
    auto processor = boost::make_shared<AppCfgInvokeProcessor>(
        cookie, [self](long long c, int e, const boost::property_tree::ptree& t) {
            return self->on_query_app_cfg_return(c, e, t);
        });
    processor->init(check, body);
    if (_request_retry_ms >= 0) processor->set_retry_interval_ms(_request_retry_ms);
    const BrowserCode rc = processor->start();
    if (!BASE_CHECK(rc == 0)) return rc;
    _request_cookie = cookie;
    (void)BASE_CHECK(insert_processor(cookie, processor, nullptr) == 0);
    return rc;
}

void AppSettingManager::update_cfg_data() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_pending_cfg_types.empty()) return;
    const auto first = _pending_cfg_types.begin();
    const std::string body = "cfg={\"" + first->first + "\":" + std::to_string(first->second) + "}";
    _pending_cfg_types.erase(first);
    (void)update_data(false, body);
}

void AppSettingManager::parse_cfg_data_list(const std::string& type, const boost::property_tree::ptree& values) {
    try {
        for (const auto& member : values) {
            if (member.first.empty()) continue;
            set_string_internal(type, member.first, member.second.get_value<std::string>());
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::parse_cfg_data_list exception[%s]", e.what());
    }
}

BrowserCode AppSettingManager::on_query_app_cfg_return(long long cookie, int error,
                                                       const boost::property_tree::ptree& result) {
    if (error == 0) {
        try {
            const int check = result.get<int>("cfg_check");
            const auto& data = result.get_child("ret_data");
            if (check == 0) {
                for (const auto& type : data) {
                    if (!type.first.empty()) parse_cfg_data_list(type.first, type.second);
                }
            } else {
                boost::recursive_mutex::scoped_lock lock(_mutex);
                _pending_cfg_types.clear();
                for (const auto& type : data) {
                    if (type.first.empty()) continue;
                    const std::string text = type.second.get_value<std::string>();
                    int32_t version = 0;
                    if (!to_int32(text, version)) {
                        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                                     "AppSettingManager::on_query_app_cfg_return cast exception[%s]", text.c_str());
                        continue;
                    }
                    _pending_cfg_types[type.first] = version;
                }
            }
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::on_query_app_cfg_return exception[%s]",
                         e.what());
        }
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    (void)remove_processor(cookie);
    _request_cookie = -1;
    if (!_pending_cfg_types.empty()) {
        update_cfg_data();
    } else {
        (void)start_save_setting_timer(_save_delay_ms);
    }
    return 0;
}

}  // namespace setting
}  // namespace base
