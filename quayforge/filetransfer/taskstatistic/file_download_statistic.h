#pragma once

#include <cstdint>
#include <string>

#include "base/browser_code.h"

namespace filetransfer {

enum EFILE_DOWNLOAD_STATISTIC_TYPE : int32_t {
    EFILE_DOWNLOAD_STATISTIC_TYPE_FGID = 0,
    EFILE_DOWNLOAD_STATISTIC_TYPE_CREATE = 1,
    EFILE_DOWNLOAD_STATISTIC_TYPE_START = 2,
    EFILE_DOWNLOAD_STATISTIC_TYPE_TOTAL = 3,
};

// The facts of one download run, sent as one statistics line when the record goes (unless
// switched off). Belongs to one processor and is used on its loop only.
class FileDownloadStatistic {
public:
    FileDownloadStatistic() = default;
    ~FileDownloadStatistic();
    FileDownloadStatistic(const FileDownloadStatistic&) = delete;
    FileDownloadStatistic& operator=(const FileDownloadStatistic&) = delete;

    BrowserCode set_download_file_info(uint32_t task_id, const std::string& md5, const std::string& server_path,
                                       int64_t size);
    void set_download_received_bytes(int64_t count);
    void set_download_result(int32_t error_code, int32_t p2p_code);
    void set_download_time(EFILE_DOWNLOAD_STATISTIC_TYPE kind, uint64_t seconds);
    void disable_report() { _report_enabled = false; }
    BrowserCode add_file_statistics();

private:
    bool _report_enabled = true;
    bool _seen_at_zero = false;
    uint32_t _task_id = 0;
    int32_t _error_code = 0;
    int32_t _p2p_code = 0;
    std::string _md5;
    std::string _server_path;
    std::string _file_name;
    int64_t _received = 0;
    int64_t _size = 0;
    int64_t _start = 0;
    int64_t _fgid_time = 0;
    int64_t _create_time = 0;
    int64_t _engine_start_time = 0;
    int64_t _total_time = 0;
};

}  // namespace filetransfer
