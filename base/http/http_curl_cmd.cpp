#include "base/http/http_curl_cmd.h"

#include "base/http/add_trans_task_cmd.h"
#include "base/http/http_curl_task.h"
#include "base/internal_log.h"

namespace base {
namespace http {

SendSpeedLimitCmd::SendSpeedLimitCmd(std::int64_t limit) : _limit(limit) {
    if (!BASE_CHECK(limit >= 0)) {
        _limit = 0;
    }
}

BrowserCode SendSpeedLimitCmd::do_work(HttpCurlTask* task) {
    if (!BASE_CHECK(task != nullptr)) {
        return 7;
    }
    task->set_send_speed(_limit);
    return 0;
}

RecvSpeedLimitCmd::RecvSpeedLimitCmd(std::int64_t limit) : _limit(limit) {
    if (!BASE_CHECK(limit >= 0)) {
        _limit = 0;
    }
}

BrowserCode RecvSpeedLimitCmd::do_work(HttpCurlTask* task) {
    if (!BASE_CHECK(task != nullptr)) {
        return 7;
    }
    task->set_recv_speed(_limit);
    return 0;
}

BrowserCode RemoveTransTaskCmd::do_work(HttpCurlTask* task) {
    if (!BASE_CHECK(task != nullptr)) {
        return 7;
    }
    task->stop_curl_easy(_id);
    return 0;
}

BrowserCode ChannelSetTimeoutTaskCmd::do_work(HttpCurlTask* task) {
    if (!BASE_CHECK(task != nullptr)) {
        return 7;
    }
    task->set_idle_timeout(_id, _seconds);
    return 0;
}

AddTransTaskCmd::AddTransTaskCmd(std::int32_t id_, const std::string& url_, const std::string& cookies_,
                                 const std::vector<std::string>& headers_, std::int32_t connect_timeout_,
                                 std::int32_t total_timeout_)
    : id(id_),
      url(url_),
      connect_timeout(connect_timeout_),
      total_timeout(total_timeout_),
      cookies(cookies_),
      headers(headers_) {}

BrowserCode AddTransTaskCmd::do_work(HttpCurlTask* task) {
    if (!BASE_CHECK(task != nullptr)) {
        return 7;
    }
    return task->add_trans_task_cmd(boost::static_pointer_cast<AddTransTaskCmd>(shared_from_this()));
}

AddTransTaskDownloadToMemoryCmd::AddTransTaskDownloadToMemoryCmd(std::int32_t id_, const std::string& url_,
                                                                 const std::string& cookies_,
                                                                 const std::vector<std::string>& headers_)
    : AddTransTaskCmd(id_, url_, cookies_, headers_, 0, 0) {}

AddTransTaskUploadMemoryCmd::AddTransTaskUploadMemoryCmd(std::int32_t id_, const std::string& url_,
                                                         const std::string& cookies_,
                                                         const std::vector<std::string>& headers_,
                                                         boost::shared_ptr<HttpMemoryBlock> body)
    : AddTransTaskCmd(id_, url_, cookies_, headers_, 0, 0), request_body(body) {}

AddTransTaskUploadFormFromCallbackCmd::AddTransTaskUploadFormFromCallbackCmd(
    std::int32_t id_, const std::string& url_, const std::string& cookies_, const std::vector<std::string>& headers_,
    std::int64_t length, std::int32_t connect_timeout_, std::int32_t total_timeout_,
    const HttpTaskCallback& callback_)
    : AddTransTaskCmd(id_, url_, cookies_, headers_, connect_timeout_, total_timeout_),
      _len_form_data(length),
      total_length(length),
      callback(callback_) {}

AddTransTaskDownloadToFileCmd::AddTransTaskDownloadToFileCmd(std::int32_t id_, const std::string& url_,
                                                             const std::string& cookies_,
                                                             const std::vector<std::string>& headers_,
                                                             std::int64_t offset, const std::string& path,
                                                             bool keep_partial_)
    : AddTransTaskCmd(id_, url_, cookies_, headers_, 0, 0),
      file(path),
      start_offset(offset),
      target_path(path),
      keep_partial(keep_partial_) {}

}  // namespace http
}  // namespace base
