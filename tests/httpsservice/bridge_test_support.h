#pragma once

// Shared pieces of the bridge's tests: private queue names, a queue the test reads in
// place of the main application, and settings pointing the hand-off at them.

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "startupservice/httpsservice/service_settings.h"

namespace bridge_test {

inline std::string unique_name(const char* stem) {
    static std::atomic<int> counter{0};
    return std::string("cumbrel_test_") + stem + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter.fetch_add(1));
}

inline std::string self_exe() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A 0600 queue of its own name, removed with the object.
struct TestQueue {
    std::string name;
    std::unique_ptr<boost::interprocess::message_queue> queue;
    explicit TestQueue(const char* stem, unsigned capacity = 20) : name(unique_name(stem)) {
        namespace bip = boost::interprocess;
        bip::message_queue::remove(name.c_str());
        queue = std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), capacity, 1048576,
                                                     bip::permissions(0600));
    }
    ~TestQueue() { boost::interprocess::message_queue::remove(name.c_str()); }
    // The next message, or "<none>" after the wait.
    std::string receive(int wait_ms = 3000) {
        std::string buffer(1048576, '\0');
        boost::interprocess::message_queue::size_type size = 0;
        unsigned int priority = 0;
        auto deadline =
            boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(wait_ms);
        if (!queue->timed_receive(&buffer[0], buffer.size(), size, priority, deadline)) return "<none>";
        return buffer.substr(0, size);
    }
    void send(const std::string& text) { queue->send(text.data(), text.size(), 0); }
};

inline const char* const kStartInfoKey = "{C0FE78AC-E5DF-6034-06F1-D590B63F2C02}";
inline const char* const kShareListKey = "Pq7!x2Lm";
inline const char* const kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline service::ServiceSettings base_settings(const std::string& tmp_folder) {
    service::ServiceSettings s;
    s.trusted_domain = "tolmera.com";
    s.web_origins = {"https://www.tolmera.com"};
    s.web_secret = kSecret;
    s.start_info_key = kStartInfoKey;
    s.share_list_key = kShareListKey;
    s.temp_folder = tmp_folder;
    return s;
}

}  // namespace bridge_test
