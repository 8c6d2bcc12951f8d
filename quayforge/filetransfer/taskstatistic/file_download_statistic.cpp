#include "quayforge/filetransfer/taskstatistic/file_download_statistic.h"

#include <cstdio>

#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"
#include "base/timer/clock.h"
#include "base/util/path_names.h"
#include "base/util/url_encoding.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filetransfer {

namespace {
int64_t now_seconds() { return base::timer::wall_ms() / 1000; }
}  // namespace

FileDownloadStatistic::~FileDownloadStatistic() {
    if (_report_enabled) add_file_statistics();
}

BrowserCode FileDownloadStatistic::set_download_file_info(uint32_t task_id, const std::string& md5,
                                                          const std::string& server_path, int64_t size) {
    if (!BASE_CHECK(!server_path.empty() && size >= 0)) return 7;
    _task_id = task_id;
    _md5 = md5;
    _server_path = server_path;
    _size = size;
    _start = now_seconds();
    _file_name = base::util::get_server_file_name(server_path);
    return 0;
}

void FileDownloadStatistic::set_download_received_bytes(int64_t count) {
    _received = count;
    if (count == 0) _seen_at_zero = true;
}

void FileDownloadStatistic::set_download_result(int32_t error_code, int32_t p2p_code) {
    _error_code = error_code;
    _p2p_code = p2p_code;
}

void FileDownloadStatistic::set_download_time(EFILE_DOWNLOAD_STATISTIC_TYPE kind, uint64_t seconds) {
    const int64_t value = static_cast<int64_t>(seconds);
    switch (kind) {
        case EFILE_DOWNLOAD_STATISTIC_TYPE_FGID: _fgid_time = value; break;
        case EFILE_DOWNLOAD_STATISTIC_TYPE_CREATE: _create_time = value; break;
        case EFILE_DOWNLOAD_STATISTIC_TYPE_START: _engine_start_time = value; break;
        case EFILE_DOWNLOAD_STATISTIC_TYPE_TOTAL: _total_time = value; break;
        default: break;
    }
}

BrowserCode FileDownloadStatistic::add_file_statistics() {
    if (_start <= 0) return 1;
    int64_t recv_time = now_seconds() - _start;
    if (!BASE_CHECK(recv_time >= 0)) return 1;
    if (recv_time == 0) recv_time = 1;
    auto table = utility::get_web_url_manager();
    if (!BASE_CHECK(table)) return 5;
    std::string version;
    table->get_version(version);
    std::string line = "op=DownloadFiles@#type=p2p_download_file@#app_version=" + version +
                       "@#filename=" + base::util::url_encode(_file_name) + "@#";
    char body[1024];
    if (_seen_at_zero) {
        std::snprintf(body, sizeof(body),
                      "md5=%s@#recv_bytes=%lld@#recv_time=%lld@#speed=%lld@#size=%lld@#error_code=%d@#p2p_code=%d@#"
                      "fgid_time=%lld@#create_time=%lld@#start_time=%lld@#total_time=%lld",
                      _md5.c_str(), static_cast<long long>(_received), static_cast<long long>(recv_time),
                      static_cast<long long>(_received / recv_time), static_cast<long long>(_size), _error_code,
                      _p2p_code, static_cast<long long>(_fgid_time), static_cast<long long>(_create_time),
                      static_cast<long long>(_engine_start_time), static_cast<long long>(_total_time));
    } else {
        std::snprintf(body, sizeof(body),
                      "md5=%s@#recv_bytes=%lld@#recv_time=%lld@#size=%lld@#error_code=%d@#p2p_code=%d@#"
                      "fguid_time=%lld@#create_time=%lld@#start_time=%lld@#total_time=%lld",
                      _md5.c_str(), static_cast<long long>(_received), static_cast<long long>(recv_time),
                      static_cast<long long>(_size), _error_code, _p2p_code, static_cast<long long>(_fgid_time),
                      static_cast<long long>(_create_time), static_cast<long long>(_engine_start_time),
                      static_cast<long long>(_total_time));
    }
    line += body;
    sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), nullptr);
    return 0;
}

}  // namespace filetransfer
