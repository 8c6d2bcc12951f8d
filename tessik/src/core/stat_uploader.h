#pragma once

#include <functional>
#include <string>
#include <thread>

#include "tessik/src/core/library_config.h"
#include "tessik/src/core/stat_queue.h"

namespace tessik {

// The statistics thread: takes records from the queue in batches of about 8 KiB and posts
// each batch, compressed and enciphered, to the statistics endpoint. A failed batch goes
// back behind the queue and the thread waits (doubling from 1 s to 60 s) before it tries again.
class StatUploader {
public:
    struct Identity {
        std::function<std::string()> user_agent;
        std::function<std::string()> cookie;
    };

    StatUploader(StatQueue& queue, LibraryConfig config, Identity identity);
    ~StatUploader();
    StatUploader(const StatUploader&) = delete;
    StatUploader& operator=(const StatUploader&) = delete;

    bool start();
    // Wakes the thread, which sends what is queued in a final flush, and joins it.
    void stop();

private:
    void run();
    // Called with the queue lock held; answers with it held again. False on a failed batch.
    bool flush(std::unique_lock<std::mutex>& lock, bool final_flush, void* curl);
    bool post(void* curl, const std::string& body, long& http_code, std::string& headers, std::string& reply,
              int& curl_error);

    StatQueue& _queue;
    LibraryConfig _config;
    Identity _identity;
    std::thread _thread;
};

}  // namespace tessik
