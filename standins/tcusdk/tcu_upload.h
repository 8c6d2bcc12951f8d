#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "standins/tcusdk/tcu_store.h"

namespace tcusdk {

// Bytes per second shared by every connection of the library; 0 is no limit.
class SpeedLimiter {
public:
    void set(std::int64_t bytes_per_second);
    // Waits until n bytes may go; false when cancelled meanwhile.
    bool take(std::size_t n, const std::atomic<bool>& cancelled);

private:
    std::mutex _mutex;
    std::int64_t _rate = 0;
    double _tokens = 0;
    std::int64_t _last_ns = 0;
};

struct Proxy {
    std::int32_t type = 0;  // 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS5
    std::string host;
    std::int32_t port = 0;
    std::string user;
    std::string password;
};

// Who uploads and where: taken from the init record and the configuration beside the library.
struct Session {
    std::string root;     // service root, ends with "/"
    std::string ca_file;
    std::string app_id;
    std::string cid;
    std::string uk;
    std::string cookie;   // "A=1; B=2"
    std::string user_agent;
    std::string device_id;
    std::string version;
    Proxy proxy;
    int channels = 1;
};

struct UploadOutcome {
    UploadOutcome(TCUErrno c = TCU_OK, std::int32_t error = 0, std::string record = "", std::string step = "")
        : code(c), service_error(error), meta(std::move(record)), detail(std::move(step)) {}
    TCUErrno code;
    std::int32_t service_error;
    std::string meta;    // the service's record of the created file
    std::string detail;  // which step failed, for the log
};

// Block and part lists go unescaped, as the service reads them raw (hex digests only).
// One file through the upload protocol: locate, precreate (rapid upload first), the part list
// of an upload being resumed, the missing blocks in parallel, create.
class FileUpload {
public:
    FileUpload(const Session& session, SpeedLimiter& limiter, const std::atomic<bool>& cancelled);
    // upload_id is read (resume) and written as soon as the service hands one out.
    UploadOutcome run(TaskRow& row, const std::function<void(const std::string&)>& keep_upload_id,
                      const std::function<void(std::int64_t)>& progress);

private:
    const Session& _session;
    SpeedLimiter& _limiter;
    const std::atomic<bool>& _cancelled;
};

std::int64_t block_size_for(std::int64_t size);

}  // namespace tcusdk
