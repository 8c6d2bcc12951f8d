#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "base/http/http_curl_cmd.h"
#include "base/http/http_task_callback.h"

namespace base {
namespace http {

class HttpMemoryBlock;

// A request to run, carrying its outgoing data and, once run, its outcome.
class AddTransTaskCmd : public HttpCurlCmd {
public:
    AddTransTaskCmd(std::int32_t id, const std::string& url, const std::string& cookies,
                    const std::vector<std::string>& headers, std::int32_t connect_timeout,
                    std::int32_t total_timeout);
    BrowserCode do_work(HttpCurlTask* task) override;
    virtual int get_task_cmd_type() = 0;

    std::int32_t id = 0;
    std::string url;
    std::int32_t connect_timeout = 0;
    std::int32_t total_timeout = 0;
    std::string cookies;
    std::vector<std::string> headers;
    HttpTaskResult result = HTTP_TASK_RESULT_SUCCESS;
    std::int32_t local_code = 0;
    std::int32_t curl_result = 0;
    std::int32_t http_status = 0;
    boost::shared_ptr<HttpMemoryBlock> response_body;
    // This request's own curl resolve entry (host:port:addresses), empty for none.
    std::string resolve_entry;
    // False when the caller has no header function: the channel then posts no header event.
    bool report_headers = true;
};

class AddTransTaskDownloadToMemoryCmd : public AddTransTaskCmd {
public:
    AddTransTaskDownloadToMemoryCmd(std::int32_t id, const std::string& url, const std::string& cookies,
                                    const std::vector<std::string>& headers);
    int get_task_cmd_type() override { return 1; }
};

class AddTransTaskUploadMemoryCmd : public AddTransTaskCmd {
public:
    AddTransTaskUploadMemoryCmd(std::int32_t id, const std::string& url, const std::string& cookies,
                                const std::vector<std::string>& headers, boost::shared_ptr<HttpMemoryBlock> body);
    int get_task_cmd_type() override { return 2; }

    boost::shared_ptr<HttpMemoryBlock> request_body;
};

class AddTransTaskUploadFormFromCallbackCmd : public AddTransTaskCmd {
public:
    AddTransTaskUploadFormFromCallbackCmd(std::int32_t id, const std::string& url, const std::string& cookies,
                                          const std::vector<std::string>& headers, std::int64_t length,
                                          std::int32_t connect_timeout, std::int32_t total_timeout,
                                          const HttpTaskCallback& callback);
    int get_task_cmd_type() override { return 3; }

    std::int64_t _len_form_data = 0;
    std::int64_t total_length = 0;
    boost::shared_ptr<HttpMemoryBlock> current_block;
    HttpTaskCallback callback;
};

class AddTransTaskDownloadToFileCmd : public AddTransTaskCmd {
public:
    // The download file: bytes go to "<target>.downloading" until commit renames it.
    class File {
    public:
        explicit File(const std::string& target);
        ~File();
        // Opens the temporary file, cuts it to the offset and positions there.
        BrowserCode open(std::int64_t offset);
        bool is_open() const { return _stream.is_open(); }
        // Starts over from an empty file (the server ignored the range).
        BrowserCode restart();
        // Collects the bytes; they reach the file in large writes (flush, commit, keep_partial).
        BrowserCode write(const char* data, std::size_t length);
        // Writes what write collected; 1 when the file refused it.
        BrowserCode flush();
        // Renames the temporary file to the target (replacing it, or beside it under a new name).
        BrowserCode commit(bool replace);
        // Closes and removes the temporary file.
        BrowserCode rollback();
        // Closes and keeps the temporary file for a later resume.
        void keep_partial();
        const std::string& target_path() const { return _target; }
        const std::string& temporary_path() const { return _temporary; }

    private:
        std::string _target;
        std::string _temporary;
        std::ofstream _stream;
        // Body pieces arrive a TLS record at a time; a filebuf hands pieces that large to
        // the system one by one, so they are gathered here first.
        std::vector<char> _pending;
    };

    AddTransTaskDownloadToFileCmd(std::int32_t id, const std::string& url, const std::string& cookies,
                                  const std::vector<std::string>& headers, std::int64_t offset,
                                  const std::string& path, bool keep_partial);
    int get_task_cmd_type() override { return 4; }

    File file;
    std::int64_t start_offset = 0;
    std::string target_path;
    bool keep_partial = false;
    // Set once the first body byte decided where the file starts.
    bool range_checked = false;
};

}  // namespace http
}  // namespace base
