#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/platform/platform_library.h"
#include "base/platform/system_power_backend.h"
#include "quayforge/core/quayforge.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

struct Row {
    const char* name;
    std::function<int()> call;
    int code;
};

void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.code);
    }
}

void task_cb(int64_t, int, const char*) {}
void all_cb(int64_t, int) {}
void items_cb(int, int64_t, const char*, int) {}
void unlock_cb(int64_t, int, int, const char*) {}
void ocr_cb(const char*, int, int, const char*, int, int, int, bool) {}
void asr_cb(int, const char*) {}
void clip_cb() {}
void fsid_cb(int, const char*) {}
void meta_cb(int64_t, int, const char*) {}

// Features whose managers are not part of this build answer their code for a missing manager;
// memory cards are not supported here.
TEST(FeatureExports, MissingManagersAnswerTheirCodes) {
    int64_t cookie = -1;
    bool flag = false;
    int dummy = 0;
    const std::vector<Row> rows = {
        {"enqueue remote task", [&] { return quayforge_enqueue_remote_task(&task_cb, "[]", &cookie); }, 5},
        {"pause remote task", [&] { return quayforge_pause_remote_task(&task_cb, "[]", &cookie); }, 5},
        {"delete remote task", [&] { return quayforge_delete_remote_task(&task_cb, "[]", 1, &cookie); }, 5},
        {"enqueue all", [&] { return quayforge_enqueue_all_remote_task(&all_cb, &cookie); }, 5},
        {"pause all", [&] { return quayforge_pause_all_remote_task(&all_cb, &cookie); }, 5},
        {"delete all", [&] { return quayforge_delete_all_remote_task(&all_cb, 0, &cookie); }, 5},
        {"remote callbacks", [&] { return quayforge_set_remote_task_callback(nullptr, nullptr, nullptr, nullptr); }, 5},
        {"remote items", [&] { return quayforge_get_remote_task_items("dev", 0, &items_cb, 1, &cookie); }, 5},
        {"remote items without cookie", [&] { return quayforge_get_remote_task_items("dev", 0, &items_cb, 1, nullptr); }, 7},
        {"auto task items", [&] { return quayforge_enable_auto_get_task_items(1); }, 5},
        {"safebox active", [&] { return quayforge_safebox_active("pw", &cookie, &task_cb); }, 5},
        {"safebox lock", [&] { return quayforge_safebox_lock(&cookie, &task_cb); }, 5},
        {"safebox unlock null token", [&] { return quayforge_safebox_unlock("pw", "id", "code", nullptr, 0, &cookie, &unlock_cb); }, 5},
        {"safebox state none asked", [&] { return quayforge_safebox_get_state(nullptr, nullptr, nullptr); }, 5},
        {"safebox state", [&] { return quayforge_safebox_get_state(&flag, &flag, &flag); }, 5},
        {"ocr search other space", [&] { return quayforge_ocr_search_file_list("12345", "cat", 0, 10, &cookie, &ocr_cb); }, 8},
        {"ocr search empty text", [&] { return quayforge_ocr_search_file_list("0", "", 0, 10, &cookie, &ocr_cb); }, 7},
        {"ocr search empty space", [&] { return quayforge_ocr_search_file_list("", "cat", 0, 10, &cookie, &ocr_cb); }, 7},
        {"ocr search personal", [&] { return quayforge_ocr_search_file_list("0", "cat", 0, 10, &cookie, &ocr_cb); }, 5},
        {"ocr apply", [&] { return quayforge_ocr_search_apply(&cookie, &task_cb); }, 5},
        {"ocr status", [&] { return quayforge_ocr_search_get_status(&cookie, &task_cb); }, 5},
        {"ocr", [&] { return quayforge_ocr("/tmp/a.png", 0, &cookie, &task_cb); }, 5},
        {"asr start", [&] { return quayforge_asr_start_recognition("a.wav", &asr_cb); }, 5},
        {"asr start without callback", [&] { return quayforge_asr_start_recognition("a.wav", nullptr); }, 7},
        {"asr stop", [&] { return quayforge_asr_stop_recognition(); }, 5},
        {"asr playback without callback", [&] { return quayforge_asr_start_playback("a.wav", nullptr); }, 5},
        {"asr playback stop", [&] { return quayforge_asr_stop_playback(); }, 5},
        {"print register", [&] { return quayforge_cloud_print_register_callback(nullptr, nullptr); }, 5},
        {"print unregister", [&] { return quayforge_cloud_print_unregister_callback(); }, 5},
        {"print confirm", [&] { return quayforge_cloud_print_confirm_upload(1, 0, 1); }, 5},
        {"print fsid", [&] { return quayforge_cloud_print_query_fsid("[\"/a\"]"); }, 5},
        {"clipboard remove", [&] { return quayforge_remove_collect_clipboard(1); }, 5},
        {"clipboard set", [&] { return quayforge_set_collect_clipboard(1, &clip_cb); }, 5},
        {"clipboard set null callback", [&] { return quayforge_set_collect_clipboard(1, nullptr); }, 5},
        {"removable refresh", [&] { return quayforge_refresh_removable_device(); }, 0},
        {"sdcard register", [&] { return quayforge_sdcard_register_callback(&dummy, &dummy, &dummy, &dummy); }, 8},
        {"sdcard register null", [&] { return quayforge_sdcard_register_callback(&dummy, nullptr, &dummy, &dummy); }, 7},
        {"sdcard unregister", [&] { return quayforge_sdcard_unregister_callback(); }, 8},
        {"sdcard date", [&] { return quayforge_sdcard_query_date_created(&dummy, &dummy, &dummy); }, 0},
        {"sdcard date null", [&] { return quayforge_sdcard_query_date_created(nullptr, nullptr, nullptr); }, 0},
        {"sdcard backup", [&] { return quayforge_sdcard_start_backup_data_generate(&dummy, &dummy); }, 8},
        {"sdcard backup null", [&] { return quayforge_sdcard_start_backup_data_generate(&dummy, nullptr); }, 7},
        {"sdcard one key", [&] { return quayforge_sdcard_start_onekey_backup_data_generate(); }, 8},
        {"sdcard info", [&] { return quayforge_sdcard_query_device_info(); }, 8},
        {"sdcard space", [&] { return quayforge_sdcard_check_cache_disk_space(&dummy); }, 8},
        {"sdcard space null", [&] { return quayforge_sdcard_check_cache_disk_space(nullptr); }, 7},
        {"sdcard clear", [&] { return quayforge_sdcard_clear_all_cache(); }, 8},
    };
    expect_rows(rows);
    EXPECT_EQ(cookie, -1) << "no cookie is handed out without a manager";
}

TEST(UtilityExports, AnswersWithoutTheirManagers) {
    int64_t cookie = -1;
    int dummy = 0;
    const std::vector<Row> rows = {
        {"device status", [] { return quayforge_refresh_device_status(); }, 1},
        {"game shortcut", [] { return quayforge_create_game_desktop_short_cut("g", "https://g", "https://i"); }, 5},
        {"game download complete", [] { return quayforge_handle_game_download_complete("a", 1, "c", "d"); }, 5},
        {"game download zero size", [] { return quayforge_handle_game_download_complete("a", 0, "c", "d"); }, 7},
        {"game can download", [] { return quayforge_game_can_download("g"); }, 5},
        {"game switch page", [] { return quayforge_game_center_switch_page("a", "b"); }, 5},
        {"game close page", [] { return quayforge_game_center_close_page("a"); }, 5},
        {"game close all", [] { return quayforge_game_center_close_all(); }, 5},
        {"game window size", [] { return quayforge_game_center_update_hwnd_size("a"); }, 5},
        {"game embedded", [] { return quayforge_game_center_has_embed_game("a"); }, 5},
        {"hide cursor", [] { return quayforge_hide_cursor(1); }, 0},
        {"show cursor", [] { return quayforge_hide_cursor(0); }, 0},
        {"choose local files", [&] { return quayforge_choose_win_local_files(0, 0, &dummy); }, 0},
        {"choose local files null", [] { return quayforge_choose_win_local_files(0, 0, nullptr); }, 0},
        {"jump to web", [&] { return quayforge_jump_to_web_win(&dummy); }, 2},
        {"jump to web null", [] { return quayforge_jump_to_web_win(nullptr); }, 7},
        {"upgrade notice", [] { return quayforge_cumbrel_upgrade_notify(); }, 5},
        {"fsid by path", [] { return quayforge_server_path_query_fsid("[\"/a\"]", &fsid_cb); }, 7},
        {"usage report", [] { return quayforge_file_usage_report(1, 2); }, 5},
        {"folder shortcut", [] { return quayforge_create_folder_desktop_shortcut(); }, 8},
        {"click report", [] { return quayforge_ocpc_report("click", 1); }, 5},
        {"click report kind 0", [] { return quayforge_ocpc_report("click", 0); }, 7},
        {"preview image", [] { return quayforge_preview_image("0", "{}"); }, 2},
        {"file meta", [&] { return quayforge_get_file_meta_by_paths(&cookie, "[\"/a\"]", &meta_cb); }, 7},
        {"restart file view", [] { return quayforge_restart_local_file_view(1); }, 0},
        {"instant report without agent", [] { return quayforge_log_instant_report(); }, 2},
    };
    expect_rows(rows);
    EXPECT_EQ(quayforge_kallun_logid(), 0) << "no telemetry agent";
}

TEST(UtilityExports, HideTaskbarReadsItsJson) {
    const std::vector<Row> rows = {
        {"handle 0", [] { return quayforge_hide_taskbar(R"({"hwnd":0})"); }, 2},
        {"handle without flag", [] { return quayforge_hide_taskbar(R"({"hwnd":4096})"); }, 0},
        {"handle as text", [] { return quayforge_hide_taskbar(R"({"hwnd":"4096","is_hide":false})"); }, 0},
        {"no handle", [] { return quayforge_hide_taskbar(R"({"is_hide":true})"); }, 2},
        {"not a number", [] { return quayforge_hide_taskbar(R"({"hwnd":"window"})"); }, 2},
        {"negative", [] { return quayforge_hide_taskbar(R"({"hwnd":-5})"); }, 2},
        {"flag not boolean", [] { return quayforge_hide_taskbar(R"({"hwnd":1,"is_hide":"maybe"})"); }, 2},
        {"not json", [] { return quayforge_hide_taskbar("{hwnd"); }, 2},
        {"empty", [] { return quayforge_hide_taskbar(""); }, 2},
        {"null", [] { return quayforge_hide_taskbar(nullptr); }, 7},
    };
    expect_rows(rows);
}

class PowerRecorder : public base::platform::SystemPowerBackend {
public:
    int create_no_idle_sleep_assertion(const std::string&, std::uint32_t& id) override {
        id = 1;
        return 0;
    }
    int release_assertion(std::uint32_t) override { return 0; }
    int request_shutdown() override {
        ++shutdowns;
        return answer;
    }
    int shutdowns = 0;
    int answer = 0;
};

TEST(UtilityExports, ShutdownIsRequestedOnceAndARefusalAnswers2) {
    auto recorder = boost::make_shared<PowerRecorder>();
    base::platform::set_system_power_backend(recorder);
    EXPECT_EQ(quayforge_shutdown_system(), 0);
    recorder->answer = -128;
    EXPECT_EQ(quayforge_shutdown_system(), 2);
    EXPECT_EQ(recorder->shutdowns, 2);
    base::platform::set_system_power_backend(nullptr);
}

class TelemetryExports : public exports_test::KernelStores {};

TEST_F(TelemetryExports, HostLinesReachTheAgent) {
    const std::string log = sandbox_.file("agent.log");
    ::setenv(KALLUN_AGENT_LOG_FILE_ENV, log.c_str(), 1);
    use_bundle_library(base::platform::kLibraryKallunAgent, "libkallunagent.so");
    EXPECT_EQ(quayforge_kallun_log(32, "host;ui", "clicked\tsave", "lid-1"), 0);
    EXPECT_EQ(quayforge_kallun_log(999, "host;ui", "odd level", nullptr), 0);
    EXPECT_EQ(quayforge_kallun_log(32, nullptr, "x", nullptr), 7);
    EXPECT_EQ(quayforge_kallun_log(32, "c", nullptr, nullptr), 7);
    EXPECT_GT(quayforge_kallun_logid(), 0);
    EXPECT_EQ(quayforge_log_instant_report(), 0);
    // The agent answers the report on its own thread; it is done before the agent unloads.
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::read_file(log).find("report\t") != std::string::npos; },
                                    std::chrono::seconds(10)));
    const std::string text = testkit::read_file(log);
    EXPECT_NE(text.find("\t32\thost;ui\tlid-1\tclicked\\tsave"), std::string::npos);
    EXPECT_NE(text.find("\t16\thost;ui\t\todd level"), std::string::npos);
    ::unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
}

}  // namespace
