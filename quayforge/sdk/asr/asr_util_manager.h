#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"
#include "base/safe_refcount_object.h"
#include "standins/qlm/qlm_plugin_sdk.h"

namespace sdk {

// The plugin host's speech service (plugin service 1004). Operations run on the caller's
// thread; notifications come on the plugin-system library's thread and reach the one stored
// result function, which is swapped and called under its own lock.
class AsrUtilManager : private boost::noncopyable, public boost::enable_shared_from_this<AsrUtilManager> {
public:
    // Result type (0 recognition, 1 playback), code, text.
    using ResultFunction = std::function<void(int, int, const std::string&)>;

    BrowserCode initialize() { return 0; }
    void uninitialize() {}

    BrowserCode asr_init(ResultFunction result);
    BrowserCode asr_uninit();
    BrowserCode asr_start(const std::string& text);
    BrowserCode asr_stop();
    static plugin::AsrManager* get_asr_manager();
    static void on_asr_callback(plugin::SPEECHCAPTURENOTIFY code, const char* text);
};

}  // namespace sdk

extern base::SafeRefcountObject<sdk::AsrUtilManager> g_object_asr_util_manager;
