// Every text argument of the general exports with null, empty, oversized and binary-ish
// texts, while the kernel's stores run: a clear code, never a crash.
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "base/util/cookie_domain.h"
#include "quayforge/core/quayforge.h"
#include "tests/quayforge_exports/exports_fixture.h"

namespace {

using exports_test::take;

void task_cb(int64_t, int, const char*) {}
void fsid_cb(int, const char*) {}
void meta_cb(int64_t, int, const char*) {}
void asr_cb(int, const char*) {}
void auth_cb(const char*) {}

struct Export {
    const char* name;
    std::function<int(const char*)> call;  // answers the code, or 0/1 for a text (null/non-null)
    int null_code;
};

int text_result(char* text) {
    const bool present = text != nullptr;
    take(text);
    return present ? 1 : 0;
}

class BadInput : public exports_test::KernelStores {};

TEST_F(BadInput, EveryTextArgumentIsCheckedAndNothingCrashes) {
    int32_t length = 0;
    int64_t cookie = 0;
    bool flag = false;
    const std::vector<Export> exports = {
        {"set_setting section", [](const char* t) { return quayforge_set_setting(0, t, "k", "v"); }, 7},
        {"set_setting option", [](const char* t) { return quayforge_set_setting(0, "local_info", t, "v"); }, 7},
        {"set_setting value", [](const char* t) { return quayforge_set_setting(0, "local_info", "k", t); }, 7},
        {"set personal setting value", [](const char* t) { return quayforge_set_setting(1, "local_info", "report_user_key", t); }, 7},
        {"get_setting section", [&](const char* t) { return text_result(quayforge_get_setting(0, t, "k", &length)); }, 0},
        {"get_setting option", [&](const char* t) { return text_result(quayforge_get_setting(1, "s", t, &length)); }, 0},
        {"set_param value", [](const char* t) { return quayforge_set_param_by_id(54, t); }, 7},
        {"set_param p2p mode", [](const char* t) { return quayforge_set_param_by_id(12, t); }, 7},
        {"set_param delay", [](const char* t) { return quayforge_set_param_by_id(24, t); }, 7},
        {"encrypt", [&](const char* t) { return text_result(quayforge_encrypt(t, &length)); }, 0},
        {"decrypt", [&](const char* t) { return text_result(quayforge_decrypt(t, &length)); }, 0},
        {"login auth token", [&](const char* t) { return text_result(quayforge_get_login_auth_param(t, "p", &length)); }, 0},
        {"login auth ticket", [&](const char* t) { return text_result(quayforge_get_login_auth_param("t", t, &length)); }, 0},
        {"auth url", [](const char* t) { return quayforge_get_auth_url(t, &auth_cb); }, 7},
        {"sync path", [&](const char* t) { return quayforge_is_invalid_system_sync_path(t, &flag); }, 7},
        {"experiment key", [&](const char* t) { return text_result(quayforge_get_plessan_value_by_key(t, &length)); }, 0},
        {"action message", [](const char* t) { return quayforge_action_message(3, t); }, 7},
        {"video message", [](const char* t) { return quayforge_video_ipc_send_message(t); }, 7},
        {"switch space", [](const char* t) { return quayforge_switch_enterprise_space(t); }, 7},
        {"enterprise info", [](const char* t) { return quayforge_set_enterprise_info(t); }, 7},
        {"restart backup", [](const char* t) { return quayforge_ent_restart_error_backup(t); }, 7},
        {"remote tasks", [&](const char* t) { return quayforge_enqueue_remote_task(&task_cb, t, &cookie); }, 7},
        {"remote items device", [&](const char* t) { return quayforge_get_remote_task_items(t, 0, nullptr, 0, &cookie); }, 7},
        {"safebox password", [&](const char* t) { return quayforge_safebox_active(t, &cookie, &task_cb); }, 7},
        {"safebox vcode", [&](const char* t) { return quayforge_safebox_unlock("p", "i", t, "s", 0, &cookie, nullptr); }, 7},
        {"ocr search text", [&](const char* t) { return quayforge_ocr_search_file_list("0", t, 0, 1, &cookie, nullptr); }, 7},
        {"ocr path", [&](const char* t) { return quayforge_ocr(t, 0, &cookie, &task_cb); }, 7},
        {"asr file", [](const char* t) { return quayforge_asr_start_recognition(t, &asr_cb); }, 7},
        {"print fsid", [](const char* t) { return quayforge_cloud_print_query_fsid(t); }, 7},
        {"hide taskbar", [](const char* t) { return quayforge_hide_taskbar(t); }, 7},
        {"kallun category", [](const char* t) { return quayforge_kallun_log(32, t, "x", nullptr); }, 7},
        {"kallun text", [](const char* t) { return quayforge_kallun_log(32, "c", t, t); }, 7},
        {"game name", [](const char* t) { return quayforge_create_game_desktop_short_cut(t, "g", "i"); }, 7},
        {"game url", [](const char* t) { return quayforge_create_game_desktop_short_cut("n", t, "i"); }, 7},
        {"game page", [](const char* t) { return quayforge_game_center_switch_page("a", t); }, 7},
        {"fsid paths", [](const char* t) { return quayforge_server_path_query_fsid(t, &fsid_cb); }, 7},
        {"click id", [](const char* t) { return quayforge_ocpc_report(t, 1); }, 7},
        {"preview param", [](const char* t) { return quayforge_preview_image("0", t); }, 7},
        {"file meta paths", [&](const char* t) { return quayforge_get_file_meta_by_paths(&cookie, t, &meta_cb); }, 7},
    };
    const std::string oversized(4 * 1024 * 1024, 'A');
    const std::string braces = std::string(100000, '{') + std::string(100000, '[');
    static const char kOdd[] = "\xff\xfe%s%n\"\\\n\xe4\xb8\xad";
    const std::string odd(kOdd, sizeof kOdd - 1);
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.call(nullptr), e.null_code);
        (void)e.call("");
        (void)e.call(oversized.c_str());
        (void)e.call(braces.c_str());
        (void)e.call(odd.c_str());
    }
    // The stores survived it all.
    EXPECT_EQ(quayforge_set_setting(0, "local_info", "screenshot_image_save_path", "/ok"), 0);
    EXPECT_EQ(take(quayforge_get_setting(0, "local_info", "screenshot_image_save_path", &length)), "/ok");
}

TEST_F(BadInput, MissingOutputPlacesAreRefused) {
    EXPECT_EQ(quayforge_get_setting(0, "local_info", "k", nullptr), nullptr);
    EXPECT_EQ(quayforge_get_param_by_id(0, nullptr), nullptr);
    EXPECT_EQ(quayforge_encrypt("x", nullptr), nullptr);
    EXPECT_EQ(quayforge_decrypt("eA==", nullptr), nullptr);
    EXPECT_EQ(quayforge_get_login_auth_param("t", "p", nullptr), nullptr);
    EXPECT_EQ(quayforge_get_plessan_value_by_key("k", nullptr), nullptr);
    EXPECT_EQ(quayforge_is_invalid_system_sync_path("/home/x", nullptr), 7);
    EXPECT_EQ(quayforge_get_auth_url("https://a/", nullptr), 7);
    EXPECT_EQ(quayforge_enqueue_all_remote_task(nullptr, nullptr), 7);
    EXPECT_EQ(quayforge_safebox_lock(nullptr, &task_cb), 7);
    EXPECT_EQ(quayforge_ocr_search_apply(nullptr, &task_cb), 7);
    EXPECT_EQ(quayforge_get_file_meta_by_paths(nullptr, "[]", &meta_cb), 7);
    EXPECT_EQ(quayforge_server_path_query_fsid("[]", nullptr), 7);
}

struct DeepCall {
    const char* name;
    std::function<int(const char*)> call;
    int bad_input_code;
};

void* run_deep_calls(void* context) {
    // About 9,300 levels took the whole of a 1 MiB stack in the recursive parser.
    const std::string deep = "{\"list\":" + std::string(9300, '[');
    for (auto& c : *static_cast<std::vector<std::pair<DeepCall, int>>*>(context)) {
        c.second = c.first.call(deep.c_str());
    }
    return nullptr;
}

// Host texts nested thousands deep, on a thread with a small stack as hosts give their
// workers: each export answers its bad-input code and the process lives on.
TEST_F(BadInput, DeeplyNestedJsonOnASmallStackIsRefused) {
    sign_in();
    std::vector<std::pair<DeepCall, int>> calls = {
        {{"set_login_state", [](const char* t) { return quayforge_set_login_state(t); }, 7}, -1},
        {{"set_config", [](const char* t) { return quayforge_set_config(0, t); }, 7}, -1},
        {{"operate_local_file", [](const char* t) { return quayforge_operate_local_file(1, t); }, 1}, -1},
        {{"hide_taskbar", [](const char* t) { return quayforge_hide_taskbar(t); }, 2}, -1},
        {{"http cookies", [](const char* t) {
              std::string cookies = "untouched";
              return base::util::get_http_header_cookies(t, cookies);
          }, 7}, -1},
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &run_deep_calls, &calls), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    for (const auto& c : calls) {
        SCOPED_TRACE(c.first.name);
        EXPECT_EQ(c.second, c.first.bad_input_code);
    }
}

}  // namespace
