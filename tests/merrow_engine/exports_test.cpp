// The library's flat interface as a host meets it: names, codes before and after start,
// start-up texts, client events, and a teardown that leaves no engine thread behind.
#include <dirent.h>

#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "merrowsdk/merrow_sdk.h"
#include "tests/merrow_engine/engine_fixture.h"
#include "tools/merrow_host/merrow_host.h"
#include "tools/testkit/exported_symbols.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

using merrow_host::MerrowHost;

const std::set<std::string> kShared = {
    "merrow_get_version", "merrow_init", "merrow_uninit", "merrow_set_common_param", "merrow_user_login",
    "merrow_user_logout", "merrow_notify_event", "merrow_set_setting_callback", "merrow_set_sync_callback",
    "merrow_set_sync_file_control_callback", "merrow_set_sync_file_transfer_callback",
    "merrow_set_local_menu_ipc_callback", "merrow_set_cloud_mirror_progress_callback", "merrow_file_control_end",
    "merrow_file_transfer_start", "merrow_file_transfer_progress", "merrow_file_transfer_end", "merrow_enable_sync",
    "merrow_reset_sync", "merrow_start_sync", "merrow_pause_sync", "merrow_stop_sync", "merrow_confirm_unusual_state",
    "merrow_set_desktop_alias", "merrow_refresh_flow", "merrow_get_use_status", "merrow_get_sync_state",
    "merrow_get_file_record", "merrow_get_sync_task_item", "merrow_get_file_sync_status",
    "merrow_get_files_sync_status", "merrow_set_sync_dir", "merrow_get_sync_dir", "merrow_get_sync_dir_list",
    "merrow_set_sync_dir_blacklist", "merrow_get_sync_dir_blacklist", "merrow_add_sync_dir_blacklist",
    "merrow_delete_sync_dir_blacklist", "merrow_is_file_in_sync_dir_blacklist", "merrow_local_menu_notify",
    "merrow_download_cloud_file", "merrow_clear_all_cloud_mirror_task"};
const std::set<std::string> kEnterpriseOnly = {"merrow_add_sync_custom_files", "merrow_delete_sync_custom_files",
                                               "merrow_get_sync_custom_files", "merrow_refresh_custom_sync_dir",
                                               "merrow_set_net_proxy"};
const std::set<std::string> kPersonalOnly = {"merrow_set_new_sync_dir", "merrow_change_sync_dir",
                                             "merrow_set_http_sec_fcn"};

std::size_t thread_count() {
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

class EngineExports : public ::testing::Test {
protected:
    testkit::Sandbox box{"merrow-exports"};
    MerrowHost host{merrow_test::edition(), box.file("settings.json")};
    std::string config() const { return R"({"app_cache_dir":")" + box.path() + R"("})"; }
};

TEST_F(EngineExports, TheLibraryExportsExactlyItsDocumentedNames) {
    std::set<std::string> expected = kShared;
    expected.insert({"sync_sdk_uninit_internal", "internal_log"});
    for (const auto& name : host.enterprise() ? kEnterpriseOnly : kPersonalOnly) {
        expected.insert(name);
    }
    const auto names = testkit::exported_symbols(MerrowHost::library_path(merrow_test::edition()));
    ASSERT_FALSE(names.empty());
    const std::set<std::string> found(names.begin(), names.end());
    EXPECT_EQ(found, expected);
    std::size_t prefixed = 0;
    for (const auto& name : found) {
        prefixed += name.rfind("merrow_", 0) == 0;
    }
    EXPECT_EQ(prefixed, host.enterprise() ? 47u : 45u);
}

TEST_F(EngineExports, BeforeStartOnlyVersionCustomFoldersAndCloudMirrorAnswer) {
    ASSERT_TRUE(host.loaded()) << host.error();
    EXPECT_STREQ(host.function<const char* (*)()>("merrow_get_version")(), host.enterprise() ? "2.3.5.1" : "1.1.0.40");
    for (const char* name : {"merrow_start_sync", "merrow_pause_sync", "merrow_stop_sync", "merrow_reset_sync",
                             "merrow_user_logout"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host.function<int (*)()>(name)(), 5);
    }
    EXPECT_EQ(host.function<int (*)(const char*)>("merrow_user_login")(R"({"cid":"1","user_cache_dir":"/x"})"), 5);
    MerrowState state = MERROW_STATE_SYNCING;
    EXPECT_EQ(host.function<int (*)(MerrowState*, int*)>("merrow_get_sync_state")(&state, nullptr), 5);
    EXPECT_EQ(host.function<int (*)()>("merrow_clear_all_cloud_mirror_task")(), 2);
    EXPECT_EQ(host.function<int (*)(void (*)(int, const char*))>("merrow_set_cloud_mirror_progress_callback")(nullptr), 2);
    if (host.enterprise()) {
        char* text = nullptr;
        int length = -1;
        ASSERT_EQ(host.function<int (*)(char**, int*)>("merrow_get_sync_custom_files")(&text, &length), 0);
        EXPECT_EQ(std::string(text, length), "[]");
        delete[] text;
    } else {
        using SetSec = int (*)(void*, void*, void*);
        EXPECT_EQ(host.function<SetSec>("merrow_set_http_sec_fcn")(nullptr, nullptr, nullptr), 1);
    }
}

TEST_F(EngineExports, StartWantsAnAppCacheFolderAndLoginACid) {
    EXPECT_EQ(host.init("not json"), 5);
    EXPECT_EQ(host.init(R"({"app_cache_dir":""})"), 5);
    EXPECT_EQ(host.function<int (*)()>("merrow_start_sync")(), 5) << "a failed start leaves nothing built";
    ASSERT_EQ(host.init(config()), 0);
    EXPECT_EQ(host.init(config()), 0) << "a second start while started changes nothing";
    ASSERT_EQ(host.install_tables(), 0);
    EXPECT_EQ(host.login(R"({"user_cache_dir":")" + box.path() + R"("})"), 7);
    EXPECT_EQ(host.login(R"({"cid":"5"})"), 7);
    EXPECT_EQ(host.login(R"({"cid":"5","user_cache_dir":""})"), 7);
    EXPECT_EQ(host.login(R"({"cid":"5","uk":"7","user_cache_dir":")" + box.path() + R"("})"), 0);
    EXPECT_EQ(host.function<int (*)()>("merrow_user_logout")(), 0);
    EXPECT_EQ(host.function<int (*)()>("merrow_user_logout")(), 0) << "a second logout is harmless";
    if (host.enterprise()) {
        EXPECT_TRUE(host.wait_for_text("log", "merrow_init ent sync version = 2.3.5.1"));
    }
}

TEST_F(EngineExports, ClientEventsReadTheirKeysInOrder) {
    ASSERT_EQ(host.init(config()), 0);
    const auto notify = host.function<int (*)(ClientEvent, std::string)>("merrow_notify_event");
    struct Row {
        const char* rule;
        int event;
        const char* text;
        int code;
    } rows[] = {
        {"a setting change with all three keys", 0, R"({"section":"S","option":"o","value":"v"})", 0},
        {"a setting change without a value", 0, R"({"section":"S","option":"o"})", 7},
        {"a membership change", 1, R"({"vip_flag":2,"max_upload_file_size":"1024"})", 0},
        {"a membership change without its size", 1, R"({"vip_flag":2})", 7},
        {"a privilege card as the kernel sends it, with keys the engine ignores", 2,
         R"({"is_work_paid":true,"is_life_paid":false,"work_end_time":5,"life_end_time":6,)"
         R"("max_upload_file_size":7,"entertainment_paid":true,"new_vip_end_time":1})",
         0},
        {"a privilege card without an end time", 2, R"({"is_work_paid":true,"is_life_paid":false})", 7},
        {"a web command that is not JSON is passed on", 3, "not json", 0},
        {"an unknown event", 4, "{}", 7},
        {"a value that is no number", 1, R"({"vip_flag":"x","max_upload_file_size":1})", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(notify(static_cast<ClientEvent>(row.event), row.text), row.code);
    }
}

TEST_F(EngineExports, UninitJoinsEveryEngineThread) {
    // A sanitizer runtime starts a helper thread of its own at the process's first thread
    // start and keeps it: start one first, so the count below holds only the engine's.
    std::thread([] {}).join();
    const std::size_t before = thread_count();
    ASSERT_EQ(host.init(config()), 0);
    EXPECT_GE(thread_count(), before + 5) << "the engine's five loops";
    EXPECT_EQ(host.uninit(), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return thread_count() <= before; }));
    ASSERT_EQ(host.init(config()), 0) << "the engine starts again after a stop";
    EXPECT_EQ(host.uninit(), 0);
}

}  // namespace
