// The multipart form of a form upload is built with libcurl's form interface.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "base/http/http_curl_easy.h"

#include <algorithm>
#include <cstring>

#include <boost/algorithm/string.hpp>

#include "base/http/http_memory_block.h"
#include "base/internal_log.h"
#include "base/platform/platform_library.h"
#include "base/platform/platform_time.h"

namespace base {
namespace http {

namespace {

constexpr std::uint32_t kLinearGrowthFrom = 524288;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

const char* trim_front(const char* begin, const char* end) {
    while (begin < end && is_blank(*begin)) {
        ++begin;
    }
    return begin;
}

const char* trim_back(const char* begin, const char* end) {
    while (end > begin && is_blank(end[-1])) {
        --end;
    }
    return end;
}

bool is_success_status(std::int32_t status) {
    return status == 200 || status == 206;
}

}  // namespace

HttpCurlEasy::HttpCurlEasy(const HttpCurlEasyCallback& callback) : _callback(callback) {
    _curl = curl_easy_init();
    BASE_CHECK(_curl != nullptr);
    if (_curl != nullptr) {
        set_fixed_options();
    }
    touch();
}

HttpCurlEasy::~HttpCurlEasy() {
    if (_curl != nullptr) {
        curl_easy_cleanup(_curl);
    }
    if (_headers != nullptr) {
        curl_slist_free_all(_headers);
    }
    if (_form != nullptr) {
        curl_formfree(_form);
    }
    if (_resolve != nullptr) {
        curl_slist_free_all(_resolve);
    }
}

void HttpCurlEasy::touch() {
    _last_access = platform::get_tick_count();
}

void HttpCurlEasy::set_fixed_options() {
    curl_easy_setopt(_curl, CURLOPT_PRIVATE, this);
    curl_easy_setopt(_curl, CURLOPT_ERRORBUFFER, _error);
    curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Few redirects, and never from https down to plain http.
    curl_easy_setopt(_curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    // The progress callback is switched on only for a transfer being cancelled (see
    // cancel_request): on every transfer it costs a tenth of the small-request rate.
    curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(_curl, CURLOPT_XFERINFOFUNCTION, &HttpCurlEasy::cb_progress);
    curl_easy_setopt(_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, &HttpCurlEasy::cb_header);
    curl_easy_setopt(_curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &HttpCurlEasy::cb_body);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_curl, CURLOPT_READFUNCTION, &HttpCurlEasy::cb_read);
    curl_easy_setopt(_curl, CURLOPT_READDATA, this);
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = platform::get_res_file_path() + "cacert.pem";
    if (curl_easy_setopt(_curl, CURLOPT_CAINFO, ca.c_str()) != CURLE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set CURLOPT_CAINFO error ");
    }
    const std::int32_t level = _callback.get_debug_level ? _callback.get_debug_level() : 0;
    if (level >= 1) {
        curl_easy_setopt(_curl, CURLOPT_DEBUGFUNCTION, &HttpCurlEasy::cb_debug);
        curl_easy_setopt(_curl, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(_curl, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(_curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(_curl, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
}

void HttpCurlEasy::reset_curl() {
    if (_curl == nullptr) {
        return;
    }
    curl_easy_setopt(_curl, CURLOPT_URL, nullptr);
    curl_easy_setopt(_curl, CURLOPT_COOKIELIST, "ALL");
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(_curl, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(_curl, CURLOPT_HTTPPOST, nullptr);
    curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, -1L);
    curl_easy_setopt(_curl, CURLOPT_POST, 0L);
    curl_easy_setopt(_curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(_curl, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, 0L);
}

BrowserCode HttpCurlEasy::set_http_dns(curl_slist* list) {
    if (_curl == nullptr || list == nullptr) {
        return 7;
    }
    // libcurl reads the list when the transfer starts: it lives until the transfer goes idle.
    if (_resolve != nullptr) {
        curl_slist_free_all(_resolve);
    }
    _resolve = list;
    curl_easy_setopt(_curl, CURLOPT_RESOLVE, _resolve);
    return 0;
}

BrowserCode HttpCurlEasy::set_trans_task_cmd(boost::shared_ptr<AddTransTaskCmd> cmd) {
    touch();
    if (_cmd && _cmd->get_task_cmd_type() == 2) {
        auto* upload = static_cast<AddTransTaskUploadMemoryCmd*>(_cmd.get());
        std::uint32_t capacity = 0;
        if (upload->request_body && upload->request_body->get_capacity(&capacity) == 0 && capacity != 0) {
            upload->request_body.reset();
            if (_callback.unalloc) {
                _callback.unalloc(capacity);
            }
        }
    }
    _cmd.reset();
    _sec_cookie.clear();
    _gzip_failed = false;
    if (!cmd) {
        reset_curl();
        return 0;
    }
    _cmd = cmd;
    if (cmd->connect_timeout > 0) {
        curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(cmd->connect_timeout));
    }
    if (cmd->total_timeout > 0) {
        curl_easy_setopt(_curl, CURLOPT_TIMEOUT, static_cast<long>(cmd->total_timeout));
    }
    curl_easy_setopt(_curl, CURLOPT_URL, cmd->url.c_str());
    // Redirects never leave https for plain http.
    if (boost::algorithm::starts_with(cmd->url, "https://")) {
        curl_easy_setopt(_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    init_cookie_sec_data(cmd.get());
    set_http_header(cmd.get());
    set_http_cookie(cmd.get());
    // A protected cookie header must not follow a redirect to another host.
    curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, _sec_cookie.empty() ? 1L : 0L);
    switch (cmd->get_task_cmd_type()) {
    case 1:
        break;
    case 2: {
        auto* upload = static_cast<AddTransTaskUploadMemoryCmd*>(cmd.get());
        unsigned char* first = nullptr;
        std::uint32_t size = 0;
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        if (upload->request_body && upload->request_body->get_first(&first) == 0 &&
            upload->request_body->get_size(&size) == 0) {
            curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
            curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, first);
        } else {
            curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, 0L);
            curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, "");
        }
        break;
    }
    case 3: {
        auto* form = static_cast<AddTransTaskUploadFormFromCallbackCmd*>(cmd.get());
        if (!BASE_CHECK(_form == nullptr)) {
            curl_formfree(_form);
            _form = nullptr;
        }
        curl_httppost* last = nullptr;
        curl_formadd(&_form, &last, CURLFORM_COPYNAME, "filename", CURLFORM_FILENAME, "name", CURLFORM_STREAM, this,
                     CURLFORM_CONTENTLEN, static_cast<curl_off_t>(form->_len_form_data), CURLFORM_CONTENTTYPE,
                     "application/octet-stream", CURLFORM_END);
        curl_easy_setopt(_curl, CURLOPT_HTTPPOST, _form);
        break;
    }
    case 4: {
        auto* download = static_cast<AddTransTaskDownloadToFileCmd*>(cmd.get());
        if (download->file.open(download->start_offset) != 0) {
            download->local_code = kLocalCodeFileOpen;
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "cookie=%d open download file fail", cmd->id);
        }
        if (download->start_offset > 0) {
            char range[32];
            std::snprintf(range, sizeof(range), "%lld-", static_cast<long long>(download->start_offset));
            curl_easy_setopt(_curl, CURLOPT_RANGE, range);
        }
        break;
    }
    default:
        BASE_CHECK(false);
        break;
    }
    return 0;
}

BrowserCode HttpCurlEasy::set_curl_easy_state(ECURLEasyState state) {
    _state = state;
    touch();
    switch (state) {
    case ECURL_EASY_STATE_IDLE: {
        set_trans_task_cmd(boost::shared_ptr<AddTransTaskCmd>());
        _error[0] = '\0';
        if (_headers != nullptr) {
            curl_slist_free_all(_headers);
            _headers = nullptr;
        }
        if (_form != nullptr) {
            curl_formfree(_form);
            _form = nullptr;
        }
        if (_resolve != nullptr) {
            curl_slist_free_all(_resolve);
            _resolve = nullptr;
        }
        boost::recursive_mutex::scoped_lock lock(_header_lock);
        _header_count = 0;
        _cancel = false;
        curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 1L);
        return 0;
    }
    case ECURL_EASY_STATE_RUNNING:
        if (!BASE_CHECK(_cmd && _callback.on_connecting)) {
            return 1;
        }
        _callback.on_connecting(_cmd->id);
        return 0;
    case ECURL_EASY_STATE_COMPLETE: {
        if (!BASE_CHECK(_cmd && _callback.on_http_task_complete)) {
            return 1;
        }
        if (_cmd->get_task_cmd_type() == 4) {
            finish_download_file();
        }
        static const std::string kContentEncoding = "content-encoding";
        std::string encoding;
        if (_cmd->response_body && get_response_header(kContentEncoding, encoding) == 0 && encoding == "gzip") {
            boost::shared_ptr<HttpMemoryBlock> decoded;
            if (trans_gzip_http_memory_block(_cmd->response_body, decoded) == 0) {
                _cmd->response_body = decoded;
            } else {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "cookie=%d, header include content-encoding=gzip ungzip fail",
                             _cmd->id);
                // A body that cannot be decoded is no answer: the transfer fails.
                if (_cmd->result == HTTP_TASK_RESULT_SUCCESS) {
                    _cmd->result = HTTP_TASK_RESULT_FAILED;
                }
                if (_cmd->curl_result == 0) {
                    _cmd->curl_result = CURLE_BAD_CONTENT_ENCODING;
                }
            }
        }
        _callback.on_http_task_complete(_cmd->id, _cmd->result, _cmd->http_status, _cmd->curl_result,
                                        _cmd->local_code, _cmd->response_body);
        return 0;
    }
    }
    BASE_CHECK(false);
    return 7;
}

void HttpCurlEasy::finish_download_file() {
    auto* download = static_cast<AddTransTaskDownloadToFileCmd*>(_cmd.get());
    // Bytes still gathered in memory reach the file first: a refused write is a write failure.
    if (_cmd->result == HTTP_TASK_RESULT_SUCCESS && download->local_code == 0 && download->file.flush() != 0) {
        download->local_code = kLocalCodeFileWrite;
    }
    if (_cmd->result == HTTP_TASK_RESULT_SUCCESS && download->local_code == 0) {
        if (download->file.commit(true) != 0) {
            download->local_code = kLocalCodeFileRename;
            download->result = HTTP_TASK_RESULT_FAILED;
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_curl_easy_state cookie= %d reanme file fail[%s]", _cmd->id,
                         download->target_path.c_str());
        }
        return;
    }
    if (_cmd->result == HTTP_TASK_RESULT_SUCCESS) {
        download->result = HTTP_TASK_RESULT_FAILED;
    }
    // Partial data stays under its temporary name, never as the finished file.
    if (download->keep_partial) {
        download->file.keep_partial();
    } else {
        download->file.rollback();
    }
}

BrowserCode HttpCurlEasy::set_curl_result(int code) {
    if (!BASE_CHECK(_cmd)) {
        return 7;
    }
    _cmd->curl_result = code;
    if (_cmd->result != HTTP_TASK_RESULT_SUCCESS) {
        return 0;
    }
    if (code != 0 || !is_success_status(_cmd->http_status)) {
        _cmd->result = HTTP_TASK_RESULT_FAILED;
    }
    return 0;
}

BrowserCode HttpCurlEasy::cancel_request() {
    _cancel = true;
    // Runs on the channel thread, between two rounds of the multi handle: the next round
    // calls the progress callback, which ends the transfer.
    curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 0L);
    if (!BASE_CHECK(_cmd)) {
        return 1;
    }
    _cmd->result = HTTP_TASK_RESULT_CANCELLED;
    return 0;
}

const std::string* HttpCurlEasy::find_header(const std::string& name) const {
    for (std::size_t i = 0; i < _header_count; ++i) {
        if (_header_slots[i].first == name) {
            return &_header_slots[i].second;
        }
    }
    return nullptr;
}

BrowserCode HttpCurlEasy::get_response_header(const std::string& name, std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_header_lock);
    const std::string* found = find_header(name);
    if (found == nullptr) {
        return 1;
    }
    value = *found;
    return 0;
}

BrowserCode HttpCurlEasy::get_curl_info(int info, std::string& value) {
    if (_curl == nullptr || (info & CURLINFO_TYPEMASK) != CURLINFO_STRING) {
        return 1;
    }
    char* text = nullptr;
    if (curl_easy_getinfo(_curl, static_cast<CURLINFO>(info), &text) != CURLE_OK || text == nullptr) {
        return 1;
    }
    value = text;
    return 0;
}

int HttpCurlEasy::cb_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<HttpCurlEasy*>(data);
    if (self == nullptr) {
        return 0;
    }
    self->touch();
    return self->_cancel ? 1 : 0;
}

size_t HttpCurlEasy::cb_header(char* buffer, size_t size, size_t count, void* data) {
    const size_t length = size * count;
    auto* self = static_cast<HttpCurlEasy*>(data);
    if (!BASE_CHECK(self != nullptr)) {
        return length;
    }
    const std::int32_t id = self->_cmd ? self->_cmd->id : -1;
    // Plain byte work: this runs for every header line of every transfer.
    const char* end = buffer + length;
    const char* colon = static_cast<const char*>(std::memchr(buffer, ':', length));
    if (colon != nullptr && colon - buffer > 1) {
        const char* name_begin = trim_front(buffer, colon);
        const char* name_end = trim_back(name_begin, colon);
        const char* value_begin = trim_front(colon + 1, end);
        const char* value_end = trim_back(value_begin, end);
        if (name_begin != name_end && value_begin != value_end) {
            boost::recursive_mutex::scoped_lock lock(self->_header_lock);
            if (self->_header_count > kMaxHeaders) {
                std::string name(name_begin, name_end);
                boost::algorithm::to_lower(name);
                if (name == "set-cookie" && self->_callback.on_set_cookie_arrived && self->_cmd) {
                    self->_callback.on_set_cookie_arrived(std::string(value_begin, value_end), self->_cmd->url);
                }
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "cookie=%d, HttpCurlEasy::cb_trans_header_write header count %u, discard (%s)", id,
                             static_cast<unsigned>(kMaxHeaders), name.c_str());
            } else {
                // Slots keep their text buffers from transfer to transfer.
                if (self->_header_slots.size() <= self->_header_count) {
                    self->_header_slots.resize(self->_header_count + 1);
                }
                auto& slot = self->_header_slots[self->_header_count];
                slot.first.assign(name_begin, name_end);
                for (char& c : slot.first) {
                    if (c >= 'A' && c <= 'Z') {
                        c = static_cast<char>(c - 'A' + 'a');
                    }
                }
                slot.second.assign(value_begin, value_end);
                if (slot.first == "set-cookie" && self->_callback.on_set_cookie_arrived && self->_cmd) {
                    self->_callback.on_set_cookie_arrived(slot.second, self->_cmd->url);
                }
                // The first of a repeated name is kept.
                if (self->find_header(slot.first) == nullptr) {
                    ++self->_header_count;
                }
            }
        }
    } else if (length >= 5 && std::memcmp(buffer, "HTTP/", 5) == 0) {
        // A new response (after a redirect or an interim answer) starts a new header set.
        boost::recursive_mutex::scoped_lock lock(self->_header_lock);
        self->_header_count = 0;
    }
    if (self->_cmd) {
        long status = 0;
        if (BASE_CHECK(curl_easy_getinfo(self->_curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)) {
            self->_cmd->http_status = static_cast<std::int32_t>(status);
        }
        // Reported once per response, when its header block ends: one event instead of one
        // per line keeps small requests cheap.
        const bool block_end = (length == 2 && buffer[0] == '\r' && buffer[1] == '\n') ||
                               (length == 1 && buffer[0] == '\n');
        if (block_end && self->_cmd->http_status != 302 && self->_cmd->report_headers &&
            self->_callback.on_header_arrived) {
            HttpHeaderMap copy;
            {
                boost::recursive_mutex::scoped_lock lock(self->_header_lock);
                for (std::size_t i = 0; i < self->_header_count; ++i) {
                    copy.emplace(self->_header_slots[i].first, self->_header_slots[i].second);
                }
            }
            self->_callback.on_header_arrived(id, self->_cmd->http_status, copy);
        }
    }
    return length;
}

size_t HttpCurlEasy::cb_body(char* buffer, size_t size, size_t count, void* data) {
    auto* self = static_cast<HttpCurlEasy*>(data);
    if (!BASE_CHECK(self != nullptr && self->_cmd)) {
        return 0;
    }
    self->touch();
    const size_t length = size * count;
    const BrowserCode code = is_success_status(self->_cmd->http_status)
                                 ? self->trans_body_write_http_success(buffer, length)
                                 : self->trans_body_write_http_fail(buffer, length);
    return code == 0 ? length : 0;
}

BrowserCode HttpCurlEasy::trans_body_write_http_success(const char* data, std::size_t length) {
    if (!BASE_CHECK(_cmd)) {
        return 5;
    }
    switch (_cmd->get_task_cmd_type()) {
    case 1:
    case 2:
    case 3:
        return trans_body_write_download_to_memory(data, length) == 0 ? 0 : 1;
    case 4:
        return trans_body_write_download_to_file(data, length) == 0 ? 0 : 1;
    default:
        BASE_CHECK(false);
        return 0;
    }
}

BrowserCode HttpCurlEasy::trans_body_write_http_fail(const char* data, std::size_t length) {
    return trans_body_write_download_to_memory(data, length);
}

BrowserCode HttpCurlEasy::alloc_block(std::uint32_t size, boost::shared_ptr<HttpMemoryBlock>& out) {
    if (!_callback.alloc) {
        return 5;
    }
    const BrowserCode code = _callback.alloc(size, out);
    if (code != 0) {
        return code;
    }
    return out ? 0 : 6;
}

void HttpCurlEasy::release_block(boost::shared_ptr<HttpMemoryBlock>& block) {
    std::uint32_t capacity = 0;
    if (block && block->get_capacity(&capacity) == 0) {
        block.reset();
        if (_callback.unalloc && capacity != 0) {
            _callback.unalloc(capacity);
        }
    }
    block.reset();
}

BrowserCode HttpCurlEasy::trans_body_write_download_to_memory(const char* data, std::size_t length) {
    if (!BASE_CHECK(data != nullptr && length != 0)) {
        return 7;
    }
    if (!BASE_CHECK(_cmd)) {
        return 5;
    }
    if (!_cmd->response_body) {
        // A known length sizes the first block, so the body is copied once.
        std::uint64_t first = length;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
            static_cast<std::uint64_t>(announced) > first && announced < 0xC0000000LL) {
            first = static_cast<std::uint64_t>(announced);
        }
        const BrowserCode code = alloc_block(static_cast<std::uint32_t>(first), _cmd->response_body);
        if (code != 0 || !_cmd->response_body) {
            BASE_CHECK(false);
            return code != 0 ? code : 1;
        }
    }
    HttpMemoryBlock& block = *_cmd->response_body;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    unsigned char* begin = nullptr;
    unsigned char* first = nullptr;
    if (block.get_size(&size) != 0 || block.get_capacity(&capacity) != 0 || block.get_begin(&begin) != 0 ||
        block.get_first(&first) != 0 || !BASE_CHECK(capacity >= size && first == begin)) {
        return 1;
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(size) + length;
    if (needed > 0xFFFFFFFFull - 65536) {
        return 1;
    }
    if (needed > capacity) {
        // Geometric growth keeps the copying linear in the body size.
        std::uint64_t grown = std::max<std::uint64_t>(capacity, 1);
        while (grown < needed) {
            grown = grown < kLinearGrowthFrom ? grown * 2 : grown + grown / 2;
        }
        grown = std::min<std::uint64_t>(grown, 0xFFFFFFFFull - 65536);
        boost::shared_ptr<HttpMemoryBlock> bigger;
        const BrowserCode code = alloc_block(static_cast<std::uint32_t>(grown), bigger);
        if (code != 0) {
            BASE_CHECK(false);
            return code;
        }
        std::uint32_t new_capacity = 0;
        unsigned char* new_begin = nullptr;
        if (!BASE_CHECK(bigger->get_capacity(&new_capacity) == 0 && new_capacity >= needed &&
                        bigger->get_begin(&new_begin) == 0 && new_begin != nullptr)) {
            return 1;
        }
        std::memcpy(new_begin, first, size);
        bigger->set_last(new_begin + size);
        release_block(_cmd->response_body);
        _cmd->response_body = bigger;
        first = new_begin;
    }
    std::memcpy(first + size, data, length);
    _cmd->response_body->set_last(first + size + length);
    return 0;
}

BrowserCode HttpCurlEasy::check_download_range() {
    auto* download = static_cast<AddTransTaskDownloadToFileCmd*>(_cmd.get());
    if (download->range_checked) {
        return 0;
    }
    download->range_checked = true;
    if (download->start_offset <= 0) {
        return 0;
    }
    if (download->http_status == 200) {
        // The server sent the whole file: start over instead of appending it.
        return download->file.restart();
    }
    std::string range;
    char expected[40];
    std::snprintf(expected, sizeof(expected), "bytes %lld-", static_cast<long long>(download->start_offset));
    if (get_response_header("content-range", range) != 0 || !boost::algorithm::starts_with(range, expected)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "cookie=%d resume answered with another range", download->id);
        return 1;
    }
    return 0;
}

BrowserCode HttpCurlEasy::trans_body_write_download_to_file(const char* data, std::size_t length) {
    if (!BASE_CHECK(data != nullptr && length != 0)) {
        return 1;
    }
    auto* download = static_cast<AddTransTaskDownloadToFileCmd*>(_cmd.get());
    if (check_download_range() != 0 || download->file.write(data, length) != 0) {
        download->local_code = kLocalCodeFileWrite;
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "trans_body_write_download_to_file cookie= %d write file fail[%s]",
                     download->id, download->target_path.c_str());
        return 1;
    }
    return 0;
}

size_t HttpCurlEasy::cb_read(char* buffer, size_t size, size_t count, void* data) {
    auto* self = static_cast<HttpCurlEasy*>(data);
    if (!BASE_CHECK(buffer != nullptr && self != nullptr && self->_cmd && self->_cmd->get_task_cmd_type() == 3)) {
        return CURL_READFUNC_ABORT;
    }
    self->touch();
    auto* form = static_cast<AddTransTaskUploadFormFromCallbackCmd*>(self->_cmd.get());
    if (form->_len_form_data == 0) {
        return 0;
    }
    if (form->_len_form_data < 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "cookie=%d, HttpCurlEasy::cb_trans_read _len_form_data = %d ", form->id,
                     static_cast<int>(form->_len_form_data));
        return CURL_READFUNC_ABORT;
    }
    size_t space = size * count;
    size_t copied = 0;
    while (space > 0 && form->_len_form_data > 0) {
        if (!form->current_block) {
            BrowserCode code = 1;
            if (form->callback.read_block) {
                code = form->callback.read_block(form->id, form->current_block);
            }
            if (code != 0 || !form->current_block) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "cookie=%d, AddTransTaskUploadFormFromCallbackCmd call chunck read (left len form data = "
                             "%ld) ",
                             form->id, static_cast<long>(form->_len_form_data));
                BASE_CHECK(false);
                return CURL_READFUNC_ABORT;
            }
        }
        unsigned char* first = nullptr;
        std::uint32_t available = 0;
        form->current_block->get_first(&first);
        form->current_block->get_size(&available);
        const size_t take = std::min<size_t>({available, space, static_cast<size_t>(form->_len_form_data)});
        if (take > 0) {
            std::memcpy(buffer + copied, first, take);
            form->current_block->set_first(first + take);
        }
        copied += take;
        space -= take;
        form->_len_form_data -= static_cast<std::int64_t>(take);
        if (available == take) {
            self->release_block(form->current_block);
        }
    }
    return copied;
}

int HttpCurlEasy::cb_debug(CURL*, curl_infotype type, char* text, size_t size, void* data) {
    auto* self = static_cast<HttpCurlEasy*>(data);
    if (self == nullptr) {
        return 0;
    }
    self->write_debug_log(type, text, size);
    return 0;
}

std::string HttpCurlEasy::debug_text_for_log(curl_infotype type, const char* text, size_t size) {
    // libcurl hands the request headers over as one block: each line is looked at alone.
    std::string out;
    std::size_t begin = 0;
    const std::string block(text, size);
    while (begin < block.size()) {
        std::size_t end = block.find('\n', begin);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(begin, end - begin);
        begin = end + 1;
        boost::algorithm::trim(line);
        if (line.empty()) continue;
        const std::string lower = boost::algorithm::to_lower_copy(line);
        if (boost::algorithm::starts_with(lower, "cookie:") || boost::algorithm::starts_with(lower, "set-cookie:") ||
            boost::algorithm::starts_with(lower, "sdata:")) {
            line = line.substr(0, line.find(':') + 1);
        } else if (type == CURLINFO_HEADER_OUT) {
            for (std::size_t query = line.find('?'); query != std::string::npos; query = line.find('?', query)) {
                const std::size_t space = line.find(' ', query);
                line.erase(query, space == std::string::npos ? std::string::npos : space - query);
            }
        }
        if (!out.empty()) out += " | ";
        out += line;
    }
    if (out.size() > 512) out.resize(512);
    return out;
}

void HttpCurlEasy::write_debug_log(curl_infotype type, const char* text, size_t size) {
    const std::int32_t level = _callback.get_debug_level ? _callback.get_debug_level() : 0;
    const bool wanted = (type == CURLINFO_TEXT && level >= 1) ||
                        ((type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) && level >= 2);
    if (!wanted || text == nullptr) {
        return;
    }
    const std::string line = debug_text_for_log(type, text, size);
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "HttpCurlEasy::debug cookie=%d type[%d] %s", request_id(),
                 static_cast<int>(type), line.c_str());
}

}  // namespace http
}  // namespace base
