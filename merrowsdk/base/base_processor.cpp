#include "merrowsdk/base/base_processor.h"

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/http/http_engine.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/utility/utility.h"

namespace base {
inline namespace engine {

namespace {

const int kFinalErrors[] = {-1,    -2,    -3,    -4,    -5,    -6,    20,    27,    100,   104,   121,   412,
                            31034, 31041, 31042, 31044, 31045, 31047, 31244, 31373, 31390, 31426, 31844, 90003};

}  // namespace

BaseProcessor::BaseProcessor(std::int64_t cookie, Callback callback) : _callback(std::move(callback)), _cookie(cookie) {}

BaseProcessor::~BaseProcessor() = default;

bool BaseProcessor::default_need_retry(int error, int http_code) {
    if (error >= 100000 || http_code == 400 || http_code >= 500) return false;
    for (int value : kFinalErrors) {
        if (error == value) return false;
    }
    return true;
}

int BaseProcessor::start() {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    if (_http_task_id != -1) return 1;
    const auto engine = utility::engine::get_http_engine();
    if (!MERROW_CHECK(engine)) return 1;
    std::string url;
    get_url(url);
    if (!MERROW_CHECK(!url.empty())) return 1;
    std::string body = " ";
    get_param(body);
    std::string user_agent;
    std::string cookie;
    utility::engine::get_useragent_and_cookie(user_agent, cookie);
    if (!MERROW_CHECK(!user_agent.empty())) return 1;
    std::vector<std::string> headers;
    get_headers(headers);
    headers.push_back(user_agent);
    _stopped = false;
    http::HttpTaskCallback callback;
    const auto self = boost::static_pointer_cast<BaseProcessor>(shared_from_this());
    callback.complete_with_text = boost::bind(&BaseProcessor::on_http_request_complete, self,
                                              boost::placeholders::_1, boost::placeholders::_2,
                                              boost::placeholders::_3, boost::placeholders::_4,
                                              boost::placeholders::_5, boost::placeholders::_6);
    std::int32_t id = -1;
    const int code = engine->upload_memory(url, body, cookie, headers, callback, &id);
    // A request the engine refused never completes: the owner hears it from start.
    if (code != 0) {
        if (id != -1) engine->cancel_request(id);
        internal_log(SDK_LOG_ERROR, "BaseProcessor::start refused by the http engine code=%d cookie=%lld", code,
                     static_cast<long long>(_cookie));
        return 1;
    }
    _http_task_id = id;
    // URL, body and cookies stay out of the log: they carry the account.
    internal_log(SDK_LOG_TRACE, "BaseProcessor::start cookie=%lld http_task=%d", static_cast<long long>(_cookie),
                 id);
    return 0;
}

int BaseProcessor::stop() {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    // A waiting retry would send the stopped request again.
    _stopped = true;
    cancel_retry();
    if (_http_task_id == -1) return 0;
    const auto engine = utility::engine::get_http_engine();
    if (!MERROW_CHECK(engine)) return 1;
    engine->cancel_request(_http_task_id);
    _http_task_id = -1;
    return 0;
}

int BaseProcessor::get_extra_data(boost::property_tree::ptree&) { return 0; }

int BaseProcessor::get_param(std::string& body) {
    body = " ";
    return 0;
}

int BaseProcessor::get_headers(std::vector<std::string>&) { return 0; }

bool BaseProcessor::is_need_retry(int error, int http_code) { return default_need_retry(error, http_code); }

int BaseProcessor::get_ok_error() { return 0; }

int BaseProcessor::get_invalid_response_error() { return 99999; }

int BaseProcessor::on_http_request_complete(int http_task_id, HttpTaskResult result, int http_code,
                                            int network_code, int local_code, const std::string& body) {
    try {
        {
            std::lock_guard<std::recursive_mutex> lock(_state_mutex);
            if (!MERROW_CHECK(http_task_id == _http_task_id && !_stopped)) return 1;
            _http_task_id = -1;
        }
        int error = get_invalid_response_error();
        process_request_complete(http_task_id, result, http_code, network_code, local_code, body, error);
        if (error == get_ok_error()) return 0;
        {
            std::lock_guard<std::recursive_mutex> lock(_state_mutex);
            if (_stopped) return 0;
            if (is_need_retry(error, http_code) && try_again(0, std::string(), http_code, network_code) == 0) {
                return 0;
            }
        }
        boost::property_tree::ptree empty;
        on_processor_complete(error, empty);
        return 0;
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_ERROR, "BaseProcessor on_http_request_complete exception: %s", e.what());
        return 1;
    }
}

int BaseProcessor::on_again_arrived(int argument, std::string&) {
    if (!MERROW_CHECK(argument == 0)) return 1;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        if (_stopped) return 0;
    }
    internal_log(SDK_LOG_ERROR, "BaseProcessor retry");
    if (start() != 0) {
        MERROW_ASSERT_FAIL();
        boost::property_tree::ptree empty;
        on_processor_complete(kRestartFailed, empty);
    }
    return 0;
}

int BaseProcessor::on_processor_complete(int error, boost::property_tree::ptree& data) {
    lazy_release();
    if (!_callback) return 0;
    get_extra_data(data);
    _callback(_cookie, error, data);
    return 0;
}

}  // namespace engine
}  // namespace base
