#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"
#include "quayforge/filetransfer/taskstatistic/file_download_statistic.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filetransfer/manager_fixture.h"

using namespace filetransfer;

namespace {

std::shared_ptr<filetransfer_test::MemorySettings>& settings() {
    static std::shared_ptr<filetransfer_test::MemorySettings> slot;
    return slot;
}

base::util::SettingStores stores() {
    base::util::SettingStores out;
    out.app = settings();
    return out;
}

// Statistics lines land in the telemetry stand-in's file; the URL table gives the version.
class StatisticTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        _clock = std::make_shared<base::timer::ManualClock>();
        _clock->set_wall_ms(1700000000000LL);
        base::timer::set_clock(_clock);
        settings() = std::make_shared<filetransfer_test::MemorySettings>();
        base::util::set_setting_store_source(&stores);
        // The URL table wants every service root; loopback addresses that nothing serves.
        for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                                "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                                "game_zof_root_path_http", "game_zof_root_path_https", "zdx_upload_server"}) {
            settings()->set_string("url", key, "https://127.0.0.1:9/");
        }
        ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
        ASSERT_EQ(weburl::get_weburlmanager()->set_common_param(
                      R"({"ua":"cumbrel-test/2.1","channel":"c","devuid":"d","app_version":"7.1.0"})"),
                  0);
    }
    void TearDown() override {
        weburl::weburlmanager_uninitialize();
        base::util::set_setting_store_source(nullptr);
        settings().reset();
        base::timer::set_clock(nullptr);
        LoopFixture::TearDown();
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& record : agent_records()) {
            if (record.kind == "stat" && record.category() == "user_statistic::opstat") out.push_back(record.text());
        }
        return out;
    }

    std::shared_ptr<base::timer::ManualClock> _clock;
};

}  // namespace

TEST_F(StatisticTest, LineFormsFollowTheFirstReceivedCount) {
    {
        FileDownloadStatistic from_zero;
        ASSERT_EQ(from_zero.set_download_file_info(7, "abc", "/films/my movie.mkv", 9000000), 0);
        for (long long count : {0LL, 0LL, 5000000LL}) from_zero.set_download_received_bytes(count);
        from_zero.set_download_result(0, 3);
        from_zero.set_download_time(EFILE_DOWNLOAD_STATISTIC_TYPE_FGID, 2);
        from_zero.set_download_time(static_cast<EFILE_DOWNLOAD_STATISTIC_TYPE>(4), 99);
        _clock->advance(10000);
    }
    {
        FileDownloadStatistic resumed;
        ASSERT_EQ(resumed.set_download_file_info(8, "def", "nofolder", 10), 0);
        resumed.set_download_received_bytes(3000000);
        resumed.set_download_received_bytes(5000000);
    }
    const auto sent = lines();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0],
              "op=DownloadFiles@#type=p2p_download_file@#app_version=7.1.0@#filename=my%20movie%2emkv@#md5=abc@#"
              "recv_bytes=5000000@#recv_time=10@#speed=500000@#size=9000000@#error_code=0@#p2p_code=3@#fgid_time=2@#"
              "create_time=0@#start_time=0@#total_time=0");
    EXPECT_EQ(sent[1],
              "op=DownloadFiles@#type=p2p_download_file@#app_version=7.1.0@#filename=nofolder@#md5=def@#"
              "recv_bytes=5000000@#recv_time=1@#size=10@#error_code=0@#p2p_code=0@#fguid_time=0@#create_time=0@#"
              "start_time=0@#total_time=0")
        << "the same second counts as one; no speed without a zero count";
}

TEST_F(StatisticTest, NothingIsSentWithoutFileInformationOrWhenSwitchedOff) {
    {
        FileDownloadStatistic never_started;
        EXPECT_EQ(never_started.set_download_file_info(1, "m", "", 5), 7);
        EXPECT_EQ(never_started.set_download_file_info(1, "m", "/x", -1), 7);
    }
    {
        FileDownloadStatistic switched_off;
        ASSERT_EQ(switched_off.set_download_file_info(2, "m", "/x", 5), 0);
        switched_off.disable_report();
    }
    {
        FileDownloadStatistic clock_back;
        ASSERT_EQ(clock_back.set_download_file_info(3, "m", "/x", 5), 0);
        _clock->set_wall_ms(1600000000000LL);
        EXPECT_EQ(clock_back.add_file_statistics(), 1);
        clock_back.disable_report();
    }
    EXPECT_TRUE(lines().empty());
}


TEST_F(StatisticTest, TheLinuxClientsStoresNeedAUserKey) {
    // The URL table is up but nobody signed in: its user key is empty.
    FileUploadTaskDatabase database;
    std::vector<TaskCmdPtr> items;
    boost::property_tree::ptree rows;
    int total = 0;
    EXPECT_EQ(database.select_upload_items_from_linux_client(items), 7);
    EXPECT_EQ(database.clear_upload_items_from_linux_client(), 7);
    EXPECT_EQ(database.select_upload_history_items_from_linux_client("", 0, 10, rows, total), 7);
    EXPECT_EQ(database.delete_uploaded_item_from_linux_client("x"), 7);
    EXPECT_EQ(database.clear_history_items_from_linux_client(), 7);
    EXPECT_TRUE(items.empty());
}
