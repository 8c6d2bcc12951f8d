#include "base/platform/clipboard_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include <boost/thread/thread.hpp>

#include "base/internal_log.h"
#include "base/platform/general_pasteboard.h"
#include "base/util/rollout_helpers.h"

namespace base {
namespace platform {
namespace {

// The change count the watch saw last; only the watch thread writes it.
std::atomic<long> g_pre_change_count{0};

}  // namespace

void check_clipboard_change() {
    const auto pasteboard = general_pasteboard();
    if (!pasteboard) {
        return;
    }
    if (pasteboard->change_count() == g_pre_change_count.load()) {
        return;
    }
    (void)base::util::process_clipboard_change();
    // Read again: what changed while the change was handled is not reported a second time.
    g_pre_change_count.store(pasteboard->change_count());
}

bool thread_monitor_clipboard_change() {
    const auto pasteboard = general_pasteboard();
    if (!pasteboard) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "mac:thread_monitor_clipboard_change error: pasteboard is nil");
        return false;
    }
    g_pre_change_count.store(pasteboard->change_count());
    while (!boost::this_thread::interruption_requested()) {
        check_clipboard_change();
        // Not an interruption point: a stop is seen at the next pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return true;
}

int start_monitor_clipboard_change() { return 0; }
int stop_monitor_clipboard_change() { return 0; }

bool try_get_text_from_clipboard(std::string& text) {
    try {
        const auto pasteboard = general_pasteboard();
        if (!pasteboard) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "mac:try_get_text_from_clipboard error: pasteboard is nil");
            return false;
        }
        const std::vector<std::string> types = pasteboard->types();
        const auto plain = [](const std::string& type) {
            return type == ::platform::pasteboard::kPlainTextType || type == "text/plain;charset=utf-8";
        };
        if (std::none_of(types.begin(), types.end(), plain)) {
            internal_log(LOG_WARNING, BASE_LOG_TAGS,
                         "mac:try_get_text_from_clipboard error: pasteboard types not contains NSPasteboardTypeString");
            return false;
        }
        std::string read;
        if (!pasteboard->read_string(read)) {
            return false;
        }
        text = std::move(read);
        return true;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "try_get_text_from_clipboard err, err=%s", e.what());
        return false;
    }
}

}  // namespace platform
}  // namespace base
