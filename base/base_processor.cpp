#include "base/base_processor.h"

#include <new>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/http/http_engine.h"
#include "base/http/http_memory_block.h"
#include "base/internal_log.h"
#include "base/useragent_and_cookie.h"

namespace base {

namespace {

const int kNoRetryErrors[] = {-9,    -6,    -5,    -4,    -3,    -2,    -1,    20,    27,    100,
                              104,   110,   121,   412,   31034, 31041, 31042, 31044, 31045, 31047,
                              31066, 31244, 31373, 31390, 31426, 31844, 39508, 90003};

std::string without_query(const std::string& url) {
    return url.substr(0, url.find('?'));
}

}  // namespace

BaseProcessor::BaseProcessor(long long cookie, Callback callback) : _callback(callback), _cookie(cookie) {}

BaseProcessor::~BaseProcessor() = default;

bool BaseProcessor::default_need_retry(int error, int http_status) {
    if (http_status >= 500 || error >= 100000) {
        return false;
    }
    for (int value : kNoRetryErrors) {
        if (error == value) {
            return false;
        }
    }
    return true;
}

BrowserCode BaseProcessor::set_raw_response_enabled(bool enabled) {
    _raw_response_enabled = enabled;
    return 0;
}

BrowserCode BaseProcessor::start() {
    if (_http_task_id != -1) {
        return 1;
    }
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) {
        return 1;
    }
    std::string url;
    get_url(url);
    if (!BASE_CHECK(!url.empty())) {
        return 1;
    }
    std::string body = " ";
    get_param(body);
    std::string user_agent;
    std::string cookie;
    utility::get_useragent_and_cookie(user_agent, cookie);
    if (!BASE_CHECK(!user_agent.empty())) {
        return 1;
    }
    std::vector<std::string> headers;
    get_headers(headers);
    headers.push_back(user_agent);
    http::HttpTaskCallback callback;
    auto self = boost::static_pointer_cast<BaseProcessor>(shared_from_this());
    if (_raw_response_enabled) {
        callback.complete_with_block =
            boost::bind(&BaseProcessor::on_http_request_complete_memory, self, boost::placeholders::_1,
                        boost::placeholders::_2, boost::placeholders::_3, boost::placeholders::_4,
                        boost::placeholders::_5, boost::placeholders::_6);
    } else {
        callback.complete_with_text =
            boost::bind(&BaseProcessor::on_http_request_complete, self, boost::placeholders::_1,
                        boost::placeholders::_2, boost::placeholders::_3, boost::placeholders::_4,
                        boost::placeholders::_5, boost::placeholders::_6);
    }
    {
        // A processor stopped before its start (its owner's teardown ran in between) stays
        // stopped: it sends nothing and arms no retry.
        std::lock_guard<std::mutex> lock(_state_mutex);
        if (_stopped) {
            return 1;
        }
        // Published under the lock, which the reply's check takes: a reply handled on another
        // loop before this call returned still finds its id.
        std::int32_t task_id = -1;
        (void)engine->upload_memory(url, body, cookie, headers, callback, &task_id);
        _http_task_id = task_id;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "BaseProcessor::start url=[%s] cookie=%lld", without_query(url).c_str(),
                 _cookie);
    return 0;
}

BrowserCode BaseProcessor::stop() {
    std::lock_guard<std::mutex> lock(_state_mutex);
    // A retry that waits would send the request again later, maybe for another user.
    _stopped = true;
    cancel_retry();
    const int task_id = _http_task_id.exchange(-1);
    if (task_id == -1) {
        return 0;
    }
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) {
        return 1;
    }
    engine->cancel_request(task_id);
    return 0;
}

BrowserCode BaseProcessor::get_extra_data(boost::property_tree::ptree&) {
    return 0;
}

BrowserCode BaseProcessor::get_param(std::string& body) {
    body = " ";
    return 0;
}

BrowserCode BaseProcessor::get_headers(std::vector<std::string>&) {
    return 0;
}

bool BaseProcessor::is_need_retry(int error, int http_status) {
    return default_need_retry(error, http_status);
}

int BaseProcessor::get_ok_error() {
    return 0;
}

int BaseProcessor::get_invalid_response_error() {
    return 99999;
}

bool BaseProcessor::take_task(int http_task_id) {
    std::lock_guard<std::mutex> lock(_state_mutex);
    if (_http_task_id != http_task_id) {
        // After a stop from another thread the reply is nobody's: nothing more is told.
        if (!_stopped) {
            BASE_CHECK(false);
        }
        return false;
    }
    _http_task_id = -1;
    return true;
}

BrowserCode BaseProcessor::on_http_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                    int network_code, int local_code, const std::string& body) {
    if (!take_task(http_task_id)) {
        return 1;
    }
    int error = get_invalid_response_error();
    process_request_complete(http_task_id, result, http_status, network_code, local_code, body, &error);
    return finish_attempt(error, http_status, network_code);
}

BrowserCode BaseProcessor::on_http_request_complete_memory(int http_task_id, HttpTaskResult result, int http_status,
                                                           int network_code, int local_code,
                                                           boost::shared_ptr<http::HttpMemoryBlock> block) {
    if (!take_task(http_task_id)) {
        return 1;
    }
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (block) {
        block->get_first(&data);
        block->get_size(&size);
    }
    int error = get_invalid_response_error();
    process_request_complete_memory(http_task_id, result, http_status, network_code, local_code, data, size, &error);
    return finish_attempt(error, http_status, network_code);
}

BrowserCode BaseProcessor::finish_attempt(int error, int http_status, int network_code) {
    if (error == get_ok_error()) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        if (_stopped) {
            return 0;
        }
        if (is_need_retry(error, http_status) && try_again(0, std::string(), http_status, network_code) == 0) {
            return 0;
        }
    }
    boost::property_tree::ptree empty;
    on_processor_complete(error, empty);
    return 0;
}

BrowserCode BaseProcessor::process_request_complete_memory(int http_task_id, HttpTaskResult result, int http_status,
                                                           int network_code, int local_code,
                                                           const unsigned char* data, unsigned long size,
                                                           int* error) {
    if (!BASE_CHECK(data != nullptr || size == 0)) {
        return 7;
    }
    std::string text;
    try {
        text.assign(reinterpret_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        return 6;
    }
    return process_request_complete(http_task_id, result, http_status, network_code, local_code, text, error);
}

BrowserCode BaseProcessor::on_again_arrived(int type, std::string&) {
    if (!BASE_CHECK(type == 0)) {
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        if (_stopped) {
            return 0;
        }
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "BaseProcessor retry");
    if (start() != 0) {
        BASE_CHECK(false);
        boost::property_tree::ptree empty;
        on_processor_complete(kRestartFailed, empty);
    }
    return 0;
}

BrowserCode BaseProcessor::on_processor_complete(int error, boost::property_tree::ptree& result) {
    (void)lazy_release();
    if (!_callback) {
        return 0;
    }
    get_extra_data(result);
    _callback(_cookie, error, result);
    return 0;
}

BrowserCode BaseProcessor::on_http_request_redirected(int http_task_id, std::string url) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "BaseProcessor::on_http_request_redirected cookie=%d url=[%s]",
                 http_task_id, without_query(url).c_str());
    return 0;
}

}  // namespace base
