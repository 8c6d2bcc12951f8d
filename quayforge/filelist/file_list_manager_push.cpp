// Push notices that the file tree changed: the first starts a diff at once and opens a
// 10-second window whose end starts one more, so a burst of notices costs two diffs. Also the
// diff-check hooks, which the personal file list fills.
#include "quayforge/filelist/file_list_manager.h"

#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/ptree_json.h"
#include "base/util/string_helpers.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_statistics.h"

namespace filelist {

namespace {

constexpr int kDiffAbleWindowSeconds = 10;

}  // namespace

BrowserCode FileListManager::process_file_diff_action(const std::string& text) {
    boost::property_tree::ptree tree;
    std::string error;
    if (!base::util::read_json_bounded(text, tree, &error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListManager process_file_diff_action failed: %s",
                     error.c_str());
        return 1;
    }
    const std::string action = tree.get<std::string>("action", "");
    const std::string flag = tree.get<std::string>("flag", "");
    if (action.empty() || flag.empty()) return 1;
    if (base::util::to_lower_utf8(action) == "filediff" && base::util::to_lower_utf8(flag) == "notice") {
        // One notice opens the window; the exchange makes two notices at once open it once.
        bool able = true;
        if (_is_diff_able.compare_exchange_strong(able, false)) {
            on_file_cache_diff_message_arried(false);
            start_refresh_diff_able_timer(kDiffAbleWindowSeconds);
        }
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListManager process_file_diff_action action_arrived");
    }
    return 0;
}

BrowserCode FileListManager::start_refresh_diff_able_timer(int seconds) {
    const boost::shared_ptr<base::timer::AsyncTimer> timer = boost::atomic_load(&_refresh_diff_able_timer);
    if (!BASE_CHECK(timer)) return 5;
    return timer->start(static_cast<int>(timer_ms(seconds)), false,
                        boost::bind(&FileListManager::on_refresh_diff_able_timer, shared_from_this()));
}

BrowserCode FileListManager::stop_refresh_diff_able_timer() {
    const boost::shared_ptr<base::timer::AsyncTimer> timer = boost::atomic_load(&_refresh_diff_able_timer);
    if (!timer) return 5;
    timer->cancel();
    return 0;
}

BrowserCode FileListManager::on_refresh_diff_able_timer() {
    base::messageloop::post_database_task(
        boost::bind(&FileListManager::on_refresh_diff_able_database_thread, shared_from_this()));
    return 0;
}

BrowserCode FileListManager::on_refresh_diff_able_database_thread() {
    (void)stop_refresh_diff_able_timer();
    _is_diff_able.store(true);
    return on_file_cache_diff_message_arried(true);
}

BrowserCode FileListManager::on_file_cache_diff_message_arried(bool delayed) {
    send_statistics(delayed ? "op=protocol_notice@#type=file_diff_delay@#count=$1"
                            : "op=protocol_notice@#type=file_diff_immediately@#count=$1");
    return refresh_cache_now(kFileSpacePersonal, kDiffPush);
}

bool FileListManager::is_stop_file_diff_uk() { return false; }

BrowserCode FileListManager::process_file_diff_full_data_report_flag(int, bool) { return 0; }
BrowserCode FileListManager::add_client_diff_xlog_data(int, bool, const FileItem&) { return 0; }
BrowserCode FileListManager::process_file_diff_check(int, const std::string&, bool, bool, bool) { return 0; }
BrowserCode FileListManager::process_folder_diff_check(const std::string&) { return 0; }

BrowserCode FileListManager::get_cache_file_total_count(long long*, CountFunction) { return 0; }
BrowserCode FileListManager::get_file_diff_check_finger_data_items(const std::string&, int, int, long long*,
                                                                   ItemsFunction) {
    return 0;
}
BrowserCode FileListManager::get_file_diff_full_data_items(int, int, long long*, ItemsFunction) { return 8; }

}  // namespace filelist
