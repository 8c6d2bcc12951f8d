#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"
#include "base/safe_refcount_object.h"
#include "standins/qlm/qlm_plugin_sdk.h"

namespace sdk {

// OCR through the plugin host's AI engine (plugin service 1003). Requests come from the
// host's threads; results arrive on a thread of the plugin-system library and reach the
// caller's callback outside the table's lock.
class AIEngineUtilManager : private boost::noncopyable, public boost::enable_shared_from_this<AIEngineUtilManager> {
public:
    using OcrCallback = void (*)(std::int64_t cookie, int error, const char* json);

    virtual ~AIEngineUtilManager() = default;

    BrowserCode initialize();
    BrowserCode uninitialize();
    BrowserCode aiengine_init();
    BrowserCode aiengine_uninit();
    static plugin::AIEngineManager* get_aiengine_manager();
    BrowserCode aiengine_ocr(const char* image_path, bool flag_a, bool flag_b, std::int64_t* cookie,
                             OcrCallback callback);
    static void aiengine_ocr_callback(std::int32_t cookie, const aiengine::OcrResult* result);
    // The result as {"ocr_result":[...]} text and the summed byte length of the texts.
    static BrowserCode convert_ocr_result(const aiengine::OcrResult* result, std::string& json,
                                          std::uint64_t& text_length);

private:
    std::atomic<bool> _started{false};
};

}  // namespace sdk

extern base::SafeRefcountObject<sdk::AIEngineUtilManager> g_object_aiengine_manager;
