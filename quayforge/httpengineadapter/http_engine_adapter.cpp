#include "quayforge/httpengineadapter/http_engine_adapter.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include "base/exit_manager.h"
#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/useragent_and_cookie.h"
#include "base/util/cookie_domain.h"
#include "base/util/ptree_json.h"
#include "base/util/rollout_helpers.h"
#include "base/util/setting_accessors.h"
#include "quayforge/httpengineadapter/http_request_retry.h"
#include "quayforge/weburl/web_url_manager.h"
#include "base/util/json_bounds.h"

base::SafeRefcountObject<httpengineadapter::HttpEngineAdapter> g_object_http_engine_adapter;

namespace httpengineadapter {
namespace {

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;
using boost::placeholders::_4;
using boost::placeholders::_5;
using boost::placeholders::_6;

constexpr std::int64_t kNoErrorMember = 99999;

const char* const kRetryPaths[] = {
    "api/report/user",
    "aisearch/user/get",
    "api/enterprise/organization/isorgpotentialuser",
    "act/api/conf",
    "rest/2.0/membership/product?method=abconfig",
    "rest/2.0/membership/privilege?method=query",
    "mid_enterprise_v2/api/enterprise/organization",
    "rest/2.0/zdx/adx",
    "notice/newnum",
    "rest/2.0/membership/user/info?method=query",
    "rest/2.0/membership/user",
    "api/certuser/get",
    "act/v2/bchannel/list",
    "api/categorylist",
};

// The service roots as the URL table reads them: the shipped settings' values.
std::string setting_root(const char* key, const char* fallback_key) {
    std::string root;
    (void)base::util::get_app_setting_value_by_key("url", key, root, true);
    if (root.empty() && fallback_key != nullptr) {
        (void)base::util::get_app_setting_value_by_key("url", fallback_key, root, true);
    }
    if (!root.empty() && root.back() != '/') root += '/';
    return root;
}

bool parse_signed(const std::string& text, std::int64_t& out) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    try {
        out = std::stoll(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The service's error code of a reply body; 99999 when it carries none.
std::int64_t reply_error_code(const std::string& body, bool& has_member) {
    has_member = false;
    try {
        const std::string bounds = base::util::check_json_bounds(body);
        if (!bounds.empty()) throw std::invalid_argument(bounds);
        const nlohmann::json reply = nlohmann::json::parse(body);
        if (!reply.is_object()) return kNoErrorMember;
        auto member = reply.find("errno");
        if (member == reply.end()) member = reply.find("error_code");
        if (member == reply.end()) return kNoErrorMember;
        has_member = true;
        if (member->is_number_integer()) return member->get<std::int64_t>();
        std::int64_t value = 0;
        if (member->is_string() && parse_signed(member->get<std::string>(), value)) return value;
        throw std::invalid_argument("error member is not an integer");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpEngineAdapter::is_need_retry parse response exception[%s][%s]",
                     body.c_str(), e.what());
        return kNoErrorMember;
    }
}

}  // namespace

std::atomic<std::int32_t> HttpEngineAdapter::s_retry_interval{3000};

std::string get_video_type(const std::string& content_type) {
    return content_type.find("m3u8") != std::string::npos ? ".m3u8" : ".mp4";
}

HttpEngineAdapter::~HttpEngineAdapter() = default;

void HttpEngineAdapter::set_retry_interval(std::int32_t milliseconds) {
    s_retry_interval.store(milliseconds);
}

BrowserCode HttpEngineAdapter::initialize() {
    const std::string web = setting_root("cumbrel_https_root_path", nullptr);
    const std::string thumbnail = setting_root("zdx_thumbnail_root_path", "zdx_root_path_https");
    boost::recursive_mutex::scoped_lock lock(_list_lock);
    // Without a root a bare path would match every host's URL: nothing is retried then.
    if (!web.empty()) {
        for (const char* path : kRetryPaths) _retry_urls.insert(web + path);
    }
    if (!thumbnail.empty()) _retry_urls.insert(thumbnail + "rest/2.0/zdx/thumbnail");
    return 0;
}

void HttpEngineAdapter::uninitialize() {
    auto engine = utility::get_http_engine();
    {
        boost::recursive_mutex::scoped_lock lock(_request_lock);
        for (auto& entry : _requests) {
            entry.second.callback = nullptr;
            if (entry.second.retry) entry.second.retry->cancel_retry();
            if (engine) (void)engine->cancel_request(entry.second.request_id);
        }
        _requests.clear();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_sniff_lock);
        for (auto& entry : _sniffs) {
            entry.second.callback = nullptr;
            if (engine) (void)engine->cancel_request(entry.first);
        }
        _sniffs.clear();
    }
    boost::recursive_mutex::scoped_lock lock(_list_lock);
    _retry_urls.clear();
}

BrowserCode HttpEngineAdapter::upload_memory(const std::string& url, const std::string& data,
                                             const std::string& cookie, std::int32_t* request_id,
                                             RequestCallback callback) {
    if (!BASE_CHECK(!url.empty())) return 7;
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (!BASE_CHECK(callback != nullptr)) return 7;
    return start_request(0, url, data, cookie, request_id, callback);
}

BrowserCode HttpEngineAdapter::download_memory(const std::string& url, const std::string& cookie,
                                               std::int32_t* request_id, RequestCallback callback) {
    if (!BASE_CHECK(!url.empty())) return 7;
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (!BASE_CHECK(callback != nullptr)) return 7;
    return start_request(1, url, std::string(), cookie, request_id, callback);
}

BrowserCode HttpEngineAdapter::download_file(const std::string& url, const std::string& file_path,
                                             const std::string& cookie, std::int32_t* request_id,
                                             RequestCallback callback) {
    if (!BASE_CHECK(!url.empty())) return 7;
    if (!BASE_CHECK(!file_path.empty())) return 7;
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (!BASE_CHECK(callback != nullptr)) return 7;
    return start_request(2, url, file_path, cookie, request_id, callback);
}

BrowserCode HttpEngineAdapter::start_request(std::int32_t kind, const std::string& url, const std::string& data,
                                             const std::string& cookie, std::int32_t* request_id,
                                             RequestCallback callback) {
    // Held until the entry is in the table, so the request's first event always finds it.
    boost::recursive_mutex::scoped_lock lock(_request_lock);
    std::int32_t id = 0;
    const BrowserCode code = issue(kind, url, data, cookie, &id, callback, 0, 200, 0);
    if (code != 0) return code;
    *request_id = id;
    HttpRequestItem item;
    item.callback = callback;
    item.retry = boost::make_shared<HttpRequestRetry>(
        boost::bind(&HttpEngineAdapter::on_http_request_retry, shared_from_this(), _1, _2, _3, _4), id,
        s_retry_interval.load());
    item.url = url;
    if (kind == 0) item.data = data;
    if (kind == 2) item.file_path = data;
    item.cookie = cookie;
    item.kind = kind;
    item.request_id = id;
    _requests[id] = item;
    return 0;
}

BrowserCode HttpEngineAdapter::upload_memory_internal(const std::string& url, const std::string& data,
                                                      const std::string& cookie, std::int32_t* request_id,
                                                      RequestCallback callback, std::int32_t attempt,
                                                      std::int32_t http_status, std::int32_t network_code) {
    return issue(0, url, data, cookie, request_id, callback, attempt, http_status, network_code);
}

BrowserCode HttpEngineAdapter::download_memory_internal(const std::string& url, const std::string& cookie,
                                                        std::int32_t* request_id, RequestCallback callback,
                                                        std::int32_t attempt, std::int32_t http_status,
                                                        std::int32_t network_code) {
    return issue(1, url, std::string(), cookie, request_id, callback, attempt, http_status, network_code);
}

BrowserCode HttpEngineAdapter::download_file_internal(const std::string& url, const std::string& file_path,
                                                      const std::string& cookie, std::int32_t* request_id,
                                                      RequestCallback callback, std::int32_t attempt,
                                                      std::int32_t http_status, std::int32_t network_code) {
    return issue(2, url, file_path, cookie, request_id, callback, attempt, http_status, network_code);
}

BrowserCode HttpEngineAdapter::issue(std::int32_t kind, const std::string& url, const std::string& data,
                                     const std::string& cookie, std::int32_t* request_id, RequestCallback callback,
                                     std::int32_t attempt, std::int32_t http_status, std::int32_t network_code) {
    if (!BASE_CHECK(!url.empty())) return 7;
    if (kind == 2 && !BASE_CHECK(!data.empty())) return 7;
    if (!BASE_CHECK(callback != nullptr)) return 7;
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) return 1;
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    std::string user_agent_line;
    std::string kernel_cookie;
    utility::get_useragent_and_cookie(user_agent_line, kernel_cookie);
    if (!BASE_CHECK(!user_agent_line.empty())) return 1;
    std::vector<std::string> headers{user_agent_line};
    if (kind == 0 && url.find("/aitrans/feedback/add") != std::string::npos) {
        headers.emplace_back("Content-Type:application/json");
    }
    base::http::HttpTaskCallback bundle;
    bundle.header_arrived = boost::bind(&HttpEngineAdapter::on_header_arrived, shared_from_this(), _1, _2, _3);
    bundle.complete_with_text =
        boost::bind(&HttpEngineAdapter::on_http_request_complete, shared_from_this(), _1, _2, _3, _4, _5, _6);
    std::string send_url;
    if (table->get_https_rollback_url(attempt, http_status, network_code, url, send_url) != 0) send_url = url;
    std::string send_cookie = cookie;
    if (send_cookie.empty() && base::util::is_tolmera_domain_url(send_url)) send_cookie = kernel_cookie;
    std::int32_t id = 0;
    BrowserCode code = 1;
    switch (kind) {
        case 0: {
            if (send_url.find("/api/report/user") != std::string::npos) base::util::append_deviceid_param(send_url);
            code = engine->upload_memory(send_url, data.empty() ? std::string(" ") : data, send_cookie, headers,
                                         bundle, &id);
            break;
        }
        case 1:
            code = engine->download_to_memory(send_url, send_cookie, headers, bundle, &id);
            break;
        case 2:
            code = engine->download_to_file(send_url, 0, send_cookie, headers, data, false, bundle, &id);
            break;
        default:
            return 1;
    }
    if (request_id != nullptr) *request_id = id;
    return code;
}

BrowserCode HttpEngineAdapter::on_header_arrived(std::int32_t request_id, std::int32_t,
                                                 const base::http::HttpHeaderMap& headers) {
    boost::recursive_mutex::scoped_lock lock(_request_lock);
    for (auto& entry : _requests) {
        if (entry.second.request_id != request_id) continue;
        base::http::HttpHeaderMap merged = headers;
        merged.insert(entry.second.headers.begin(), entry.second.headers.end());
        entry.second.headers.swap(merged);
        break;
    }
    return 0;
}

BrowserCode HttpEngineAdapter::on_http_request_complete(std::int32_t request_id, HttpTaskResult result,
                                                        std::int32_t http_status, std::int32_t network_code,
                                                        std::int32_t, const std::string& body) {
    auto exit_manager = base::ExitManager::get_instance();
    if (!exit_manager || exit_manager->is_exit()) return 2;
    std::int32_t key = 0;
    HttpRequestItem item;
    bool found = false;
    {
        boost::recursive_mutex::scoped_lock lock(_request_lock);
        for (const auto& entry : _requests) {
            if (entry.second.request_id == request_id) {
                key = entry.first;
                item = entry.second;
                found = true;
                break;
            }
        }
    }
    if (!found) return 0;
    if (is_need_retry(result, body, item.url, item.retry, http_status) &&
        item.retry->try_again(0, std::string(), http_status, network_code) == 0) {
        return 0;
    }
    {
        // Taken out before the host hears of it: a request is reported once, and never after
        // the shutdown emptied the table.
        boost::recursive_mutex::scoped_lock lock(_request_lock);
        auto it = _requests.find(key);
        if (it == _requests.end() || it->second.request_id != request_id) return 0;
        item.callback = it->second.callback;
        item.headers = it->second.headers;
        _requests.erase(it);
    }
    if (item.callback == nullptr) return 0;
    std::string headers_json;
    (void)convert_headers_to_json(item.headers, headers_json);
    item.callback(key, static_cast<int>(result), network_code, headers_json.c_str(), body.c_str());
    return 0;
}

bool HttpEngineAdapter::is_need_retry(HttpTaskResult result, const std::string& body, const std::string& url,
                                      const boost::shared_ptr<HttpRequestRetry>& retry, std::int32_t http_status) {
    if (!BASE_CHECK(!url.empty() && retry)) return false;
    bool enabled = false;
    (void)base::util::get_app_setting_value_by_key("system_limit", "enable_http_request_retry", enabled);
    if (!enabled || result == HTTP_TASK_RESULT_CANCELLED) return false;
    if (!is_url_need_retry(url)) return false;
    bool has_member = false;
    const std::int64_t error_code = reply_error_code(body, has_member);
    if (result == HTTP_TASK_RESULT_SUCCESS && error_code == 0) return false;
    if (http_status == 200 && result == HTTP_TASK_RESULT_SUCCESS && !has_member) return false;
    return HttpRequestRetry::is_need_retry(error_code, http_status);
}

bool HttpEngineAdapter::is_url_need_retry(const std::string& url) {
    boost::recursive_mutex::scoped_lock lock(_list_lock);
    for (const std::string& listed : _retry_urls) {
        if (url.find(listed) != std::string::npos) return true;
    }
    return false;
}

BrowserCode HttpEngineAdapter::on_http_request_retry(std::int32_t first_request_id, std::int32_t attempt,
                                                     std::int32_t http_status, std::int32_t network_code) {
    boost::recursive_mutex::scoped_lock lock(_request_lock);
    auto it = _requests.find(first_request_id);
    if (!BASE_CHECK(it != _requests.end())) return 1;
    HttpRequestItem& item = it->second;
    std::string url = item.url;
    if (auto table = weburl::get_weburlmanager()) {
        (void)table->update_url_common_param(url);
    } else {
        (void)BASE_CHECK(false);
    }
    std::int32_t id = item.request_id;
    BrowserCode code = 1;
    switch (item.kind) {
        case 0:
            code = upload_memory_internal(url, item.data, item.cookie, &id, item.callback, attempt, http_status,
                                          network_code);
            break;
        case 1:
            code = download_memory_internal(url, item.cookie, &id, item.callback, attempt, http_status,
                                            network_code);
            break;
        case 2:
            code = download_file_internal(url, item.file_path, item.cookie, &id, item.callback, attempt,
                                          http_status, network_code);
            break;
        default:
            break;
    }
    if (code == 0) {
        item.request_id = id;
        return 0;
    }
    const RequestCallback callback = item.callback;
    std::string headers_json;
    (void)convert_headers_to_json(item.headers, headers_json);
    _requests.erase(it);
    if (callback != nullptr) callback(first_request_id, 1, network_code, headers_json.c_str(), "");
    return code;
}

BrowserCode HttpEngineAdapter::get_http_file_info(const std::string& url, const std::string& cookie,
                                                  std::int32_t* request_id, FileInfoCallback callback) {
    if (!BASE_CHECK(!url.empty())) return 7;
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (!BASE_CHECK(callback != nullptr)) return 7;
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) return 1;
    std::string user_agent_line;
    std::string kernel_cookie;
    utility::get_useragent_and_cookie(user_agent_line, kernel_cookie);
    if (!BASE_CHECK(!user_agent_line.empty())) return 1;
    std::string send_cookie = cookie;
    if (send_cookie.empty() && base::util::is_tolmera_domain_url(url)) send_cookie = kernel_cookie;
    base::http::HttpTaskCallback bundle;
    bundle.header_arrived = boost::bind(&HttpEngineAdapter::on_sniff_header_arrived, shared_from_this(), _1, _2, _3);
    boost::recursive_mutex::scoped_lock lock(_sniff_lock);
    std::int32_t id = 0;
    const BrowserCode code = engine->download_to_memory(url, send_cookie, {user_agent_line}, bundle, &id);
    if (code == 0) _sniffs[id].callback = callback;
    *request_id = id;
    return code;
}

// A header block the transfer goes on from: an interim answer, or a redirect the engine follows.
bool HttpEngineAdapter::interim_header_block(std::int32_t http_status,
                                             const base::http::HttpHeaderMap& headers) const {
    if (http_status >= 100 && http_status < 200) return true;
    const bool redirect = http_status == 301 || http_status == 302 || http_status == 303 || http_status == 307 ||
                          http_status == 308;
    return redirect && headers.count("location") != 0;
}

BrowserCode HttpEngineAdapter::on_sniff_header_arrived(std::int32_t request_id, std::int32_t http_status,
                                                       const base::http::HttpHeaderMap& headers) {
    try {
        if (interim_header_block(http_status, headers)) return 0;
        FileInfoCallback callback = nullptr;
        {
            boost::recursive_mutex::scoped_lock lock(_sniff_lock);
            auto it = _sniffs.find(request_id);
            if (it == _sniffs.end()) return 0;
            callback = it->second.callback;
            _sniffs.erase(it);
        }
        auto engine = utility::get_http_engine();
        if (!BASE_CHECK(engine)) return 1;
        // Only the headers were wanted.
        (void)engine->cancel_request(request_id);
        std::int64_t length = 0;
        auto length_header = headers.find("content-length");
        if (length_header != headers.end() && !parse_signed(length_header->second, length)) {
            (void)BASE_CHECK(false);
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpEngineAdapter::on_sniff_header_arrived error[%s] [%s]",
                         "bad lexical cast: source type value could not be interpreted as target",
                         length_header->second.c_str());
            length = 0;
        }
        auto type_header = headers.find("content-type");
        if (!BASE_CHECK(type_header != headers.end() && length != 0)) return 0;
        const std::string video_type = get_video_type(type_header->second);
        std::string headers_json;
        (void)convert_headers_to_json(headers, headers_json);
        if (callback != nullptr) {
            callback(request_id, http_status == 200 ? 0 : 2, length, video_type.c_str(), headers_json.c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_sniff_header_arrived error ,msg: %s", e.what());
        return 2;
    }
}

BrowserCode HttpEngineAdapter::convert_headers_to_json(const base::http::HttpHeaderMap& headers, std::string& out) {
    if (headers.empty()) return 0;
    boost::property_tree::ptree tree;
    for (const auto& header : headers) {
        try {
            tree.put(boost::property_tree::ptree::path_type(header.first, '.'), header.second);
        } catch (const std::exception&) {
            // A name the tree cannot take as a path ("a..b") is left out.
        }
    }
    out = base::util::convert_ptree_to_string(tree);
    return 0;
}

}  // namespace httpengineadapter
