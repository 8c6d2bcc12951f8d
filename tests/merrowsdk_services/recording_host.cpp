#include "tests/merrowsdk_services/recording_host.h"

#include <atomic>
#include <future>

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/base/exit_manager.h"
#include "merrowsdk/base/sync_sdk_entry.h"

namespace merrow_test {
namespace {

std::mutex g_mutex;
std::vector<LogLine> g_lines;
std::vector<Statistic> g_statistics;
std::vector<CommonEvent> g_events;

}  // namespace

RecordingHost::RecordingHost() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    g_statistics.clear();
    g_events.clear();
}

RecordingHost::~RecordingHost() { stop(); }

int RecordingHost::start(bool with_log, bool with_statistics) {
    const int code = sync_sdk_init_internal(with_log ? &RecordingHost::on_log : nullptr,
                                            with_statistics ? &RecordingHost::on_statistic : nullptr,
                                            &RecordingHost::on_event, R"({"app_cache_dir":"/tmp"})");
    _started = true;
    return code;
}

void RecordingHost::stop() {
    if (!_started) {
        return;
    }
    _started = false;
    base::ExitManager::get_instance()->exit();
}

std::vector<LogLine> RecordingHost::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

std::vector<Statistic> RecordingHost::statistics() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_statistics;
}

std::vector<CommonEvent> RecordingHost::events() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_events;
}

std::size_t RecordingHost::count_lines(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::size_t count = 0;
    for (const auto& line : g_lines) {
        count += line.text.find(needle) != std::string::npos ? 1 : 0;
    }
    for (const auto& record : g_statistics) {
        count += (record.text + record.extra).find(needle) != std::string::npos ? 1 : 0;
    }
    return count;
}

void RecordingHost::drain_worker() const {
    // Twice: a job may post one more hop (the transfer reports do).
    for (int round = 0; round < 3; ++round) {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        base::messageloop::post_worker_task([done] { done->set_value(); });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return;
        }
    }
}

std::thread::id RecordingHost::worker_thread() const {
    auto id = std::make_shared<std::promise<std::thread::id>>();
    auto future = id->get_future();
    base::messageloop::post_worker_task([id] { id->set_value(std::this_thread::get_id()); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return std::thread::id();
    }
    return future.get();
}

void RecordingHost::on_log(int level, const char* line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({level, line == nullptr ? std::string() : std::string(line), std::this_thread::get_id()});
}

void RecordingHost::on_statistic(int level, const char* category, const char* text, const char* extra) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_statistics.push_back({level, category, text, extra});
}

void RecordingHost::on_event(int event, const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back({event, std::string(text, static_cast<std::size_t>(length)), length,
                        std::this_thread::get_id()});
}

}  // namespace merrow_test
