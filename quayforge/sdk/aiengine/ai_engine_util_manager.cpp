#include "quayforge/sdk/aiengine/ai_engine_util_manager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/exit_manager.h"
#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "base/sdk/sdk_kallun.h"
#include "base/util/ptree_json.h"
#include "quayforge/sdk/pluginsystem/sdk_plugin_system.h"

base::SafeRefcountObject<sdk::AIEngineUtilManager> g_object_aiengine_manager;

namespace sdk {
namespace {

struct OcrItem {
    AIEngineUtilManager::OcrCallback callback = nullptr;
    std::int64_t start_ms = 0;
};

// Pending requests of every instance, by cookie.
std::recursive_mutex g_ocr_mutex;
std::map<std::int64_t, OcrItem> g_ocr_items;

// A result the engine hands over on the requesting thread, before the request call has
// returned its cookie: kept until the entry is recorded, then delivered.
struct EarlyResult {
    std::int32_t cookie = 0;
    bool has_record = false;
    aiengine::OcrResult record;
};
thread_local bool t_in_request = false;
thread_local std::vector<EarlyResult> t_early_results;

void statistic(const std::string& line) {
    (void)sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), nullptr);
}

boost::property_tree::ptree point(const aiengine::OcrPoint& p) {
    boost::property_tree::ptree tree;
    tree.put("x", p.x);
    tree.put("y", p.y);
    return tree;
}

}  // namespace

BrowserCode AIEngineUtilManager::initialize() { return 0; }

BrowserCode AIEngineUtilManager::uninitialize() {
    {
        std::lock_guard<std::recursive_mutex> lock(g_ocr_mutex);
        g_ocr_items.clear();
    }
    return aiengine_uninit();
}

plugin::AIEngineManager* AIEngineUtilManager::get_aiengine_manager() {
    return get_plugin_service<plugin::AIEngineManager>(PLUGIN_ID_AI_ENGINE);
}

BrowserCode AIEngineUtilManager::aiengine_init() {
    auto* engine = get_aiengine_manager();
    if (!BASE_CHECK(engine != nullptr)) return 5;
    if (!BASE_CHECK(engine->aiengine_init() == 0)) return 1;
    _started = true;
    return 0;
}

BrowserCode AIEngineUtilManager::aiengine_uninit() {
    if (!_started) return 5;
    auto* engine = get_aiengine_manager();
    if (!BASE_CHECK(engine != nullptr)) return 5;
    if (!BASE_CHECK(engine->aiengine_uninit() == 0)) return 1;
    return 0;
}

BrowserCode AIEngineUtilManager::aiengine_ocr(const char* image_path, bool flag_a, bool flag_b, std::int64_t* cookie,
                                              OcrCallback callback) {
    if (!BASE_CHECK(image_path != nullptr && cookie != nullptr && callback != nullptr)) return 7;
    if (!_started) (void)aiengine_init();
    auto* engine = get_aiengine_manager();
    if (!BASE_CHECK(engine != nullptr)) return 5;
    const std::int64_t start = base::platform::get_now_milliseconds_time();
    struct stat status {};
    if (::stat(image_path, &status) != 0) {
        // Neither the path nor the picture's text goes to the log or the statistics.
        statistic("op=ocr@#type=ocr_image_not_exist@#count=1");
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AIEngineUtilManager::aiengine_ocr image not exist errno=%d", errno);
        return 7;
    }
    statistic("op=ocr@#type=ocr_start_v1@#count=$1");
    // The entry is recorded before a result can be taken: results from other threads wait
    // for this lock, and one handed over on this thread during the call is kept until then.
    std::vector<EarlyResult> early;
    {
        std::lock_guard<std::recursive_mutex> lock(g_ocr_mutex);
        std::int32_t id = 0;
        t_in_request = true;
        const std::int32_t answer = engine->aiengine_ocr(image_path, flag_a, flag_b, &id, &aiengine_ocr_callback);
        t_in_request = false;
        early.swap(t_early_results);
        if (!BASE_CHECK(answer == 0)) return 1;
        *cookie = id;
        g_ocr_items.emplace(static_cast<std::int64_t>(id), OcrItem{callback, start});
    }
    for (const EarlyResult& result : early) {
        aiengine_ocr_callback(result.cookie, result.has_record ? &result.record : nullptr);
    }
    return 0;
}

void AIEngineUtilManager::aiengine_ocr_callback(std::int32_t cookie, const aiengine::OcrResult* result) {
    const auto exit_manager = base::ExitManager::get_instance();
    if (!exit_manager || exit_manager->is_exit()) return;
    if (t_in_request) {
        EarlyResult early{cookie, result != nullptr, result != nullptr ? *result : aiengine::OcrResult()};
        t_early_results.push_back(std::move(early));
        return;
    }
    OcrItem item;
    {
        std::lock_guard<std::recursive_mutex> lock(g_ocr_mutex);
        auto it = g_ocr_items.find(cookie);
        if (it == g_ocr_items.end()) return;
        item = it->second;
        g_ocr_items.erase(it);
    }
    const std::int64_t duration = base::platform::get_now_milliseconds_time() - item.start_ms;
    if (item.callback == nullptr) return;
    std::string json;
    std::uint64_t text_length = 0;
    (void)convert_ocr_result(result, json, text_length);
    item.callback(cookie, 0, json.c_str());
    // The recognised text stays out of the log: it is the user's picture content.
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "AIEngineUtilManager::aiengine_ocr_callback cost[%" PRId64 " ms] boxes=%zu",
                 duration, result == nullptr ? static_cast<std::size_t>(0) : result->boxes.size());
    char line[160];
    std::snprintf(line, sizeof line, "op=ocr@#type=ocr_end_v1@#count=1@#duration=%" PRId64 "@#text_len=%d@#error_code=%d",
                  duration, static_cast<int>(text_length), result == nullptr ? -1 : result->error_code);
    statistic(line);
}

BrowserCode AIEngineUtilManager::convert_ocr_result(const aiengine::OcrResult* result, std::string& json,
                                                    std::uint64_t& text_length) {
    if (!BASE_CHECK(result != nullptr)) return 7;
    text_length = 0;
    boost::property_tree::ptree entries;
    for (std::size_t i = 0; i < result->boxes.size(); ++i) {
        const aiengine::OcrBox& box = result->boxes[i];
        const std::string text = i < result->texts.size() ? result->texts[i] : std::string();
        text_length += text.size();
        boost::property_tree::ptree entry;
        entry.put("text", text);
        entry.add_child("top_left", point(box.points[0]));
        entry.add_child("top_right", point(box.points[1]));
        entry.add_child("bottom_left", point(box.points[3]));
        entry.add_child("bottom_right", point(box.points[2]));
        entries.push_back(std::make_pair(std::string(), entry));
    }
    boost::property_tree::ptree top;
    top.add_child("ocr_result", entries);
    json = base::util::convert_ptree_to_string(top);
    return 0;
}

}  // namespace sdk
