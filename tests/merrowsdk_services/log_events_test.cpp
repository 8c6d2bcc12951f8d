// Engine logging, statistics, common events, observers and exit through a recording host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/base/common_event.h"
#include "merrowsdk/base/exit_manager.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/notify_center.h"
#include "merrowsdk/utility/utility.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/testkit/wait_until.h"

using merrow_test::RecordingHost;

// The engine runs worker, database, network, disk and logic loops; there is no list-database
// loop, and a job posted there is dropped.
TEST(EngineLoops, FiveLoopsWithoutTheListDatabaseLoop) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    const auto loops = base::messageloop::message_loop_manager();
    ASSERT_TRUE(loops);
    EXPECT_TRUE(loops->get_worker_ios() && loops->get_database_ios() && loops->get_network_ios() &&
                loops->get_disk_ios() && loops->get_logic_ios());
    EXPECT_FALSE(loops->get_list_database_ios());
    auto ran = std::make_shared<std::atomic<bool>>(false);
    base::messageloop::post_list_database_task([ran] { *ran = true; });
    host.drain_worker();
    EXPECT_FALSE(*ran);
    EXPECT_FALSE(base::messageloop::initialize()) << "the kernel's six loops cannot join the engine's five";
    host.stop();
    EXPECT_FALSE(base::messageloop::message_loop_manager());
}

TEST(EngineLog, LongLineReachesHostCutAt2047BytesOnWorkerInOrder) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    const std::string long_text(3000, 'x');
    EXPECT_EQ(internal_log(SDK_LOG_INFO, "%s", long_text.c_str()), 1);
    for (int i = 0; i < 200; ++i) {
        internal_log(SDK_LOG_TRACE, "line %d", i);
    }
    host.drain_worker();
    const auto worker = host.worker_thread();
    const auto lines = host.lines();
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines[0].text, std::string(2047, 'x'));
    EXPECT_EQ(lines[0].level, SDK_LOG_INFO);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(lines[i + 1].text, "line " + std::to_string(i));
        EXPECT_EQ(lines[i + 1].thread, worker) << "host log callbacks run on the worker loop";
    }
}

TEST(EngineLog, NothingReachesTheHostBeforeStartOrAfterTeardown) {
    RecordingHost host;
    EXPECT_EQ(internal_log(SDK_LOG_ERROR, "before %d", 1), 0);
    EXPECT_FALSE(utility::get_file_list_manager()) << "accessors answer empty before the start";
    ASSERT_EQ(host.start(), 0);
    EXPECT_TRUE(utility::get_file_list_manager());
    EXPECT_TRUE(utility::get_file_trans_manager());
    EXPECT_TRUE(utility::get_app_setting_manager());
    EXPECT_FALSE(utility::get_cloud_manager()) << "not built by the service layer";
    internal_log(SDK_LOG_ERROR, "during");
    sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", "op=x@#type=y", "");
    host.drain_worker();
    host.stop();
    EXPECT_EQ(internal_log(SDK_LOG_ERROR, "after"), 0);
    EXPECT_EQ(sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", "op=after", ""), 0);
    EXPECT_FALSE(utility::get_file_list_manager());
    EXPECT_FALSE(utility::get_merrow_manager());
    const auto lines = host.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "during");
    const auto records = host.statistics();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "user_statistic::opstat");
    EXPECT_EQ(records[0].text, "op=x@#type=y");
    EXPECT_EQ(records[0].level, SDK_LOG_INFO);
}

TEST(EngineLog, NullLogCallbackSilencesStatisticsToo) {
    RecordingHost host;
    ASSERT_EQ(host.start(/*with_log=*/false, /*with_statistics=*/true), 0);
    EXPECT_EQ(internal_log(SDK_LOG_ERROR, "dropped"), 0);
    sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", "op=dropped", "");
    host.drain_worker();
    EXPECT_TRUE(host.lines().empty());
    EXPECT_TRUE(host.statistics().empty());
    host.stop();
    // A later start with callbacks works although the clearing call found no manager.
    RecordingHost again;
    ASSERT_EQ(again.start(), 0);
    EXPECT_EQ(internal_log(SDK_LOG_ERROR, "back"), 1);
    again.drain_worker();
    EXPECT_EQ(again.count_lines("back"), 1u);
}

TEST(EngineLog, SecondCallbackInstallReplacesAndNullsRemove) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    static std::atomic<int> other_calls{0};
    set_internal_log_callback([](int, const char*) { ++other_calls; }, nullptr, nullptr);
    internal_log(SDK_LOG_ERROR, "to the second");
    host.drain_worker();
    EXPECT_EQ(other_calls.load(), 1);
    EXPECT_EQ(host.count_lines("to the second"), 0u);
    set_internal_log_callback(nullptr, nullptr, nullptr);
    EXPECT_EQ(internal_log(SDK_LOG_ERROR, "gone"), 0);
}

TEST(EngineLog, LogIdsLeaveTheHostsRandAlone) {
    std::srand(4711);
    const int expected = std::rand();
    std::srand(4711);
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    for (int i = 0; i < 8; ++i) {
        const int id = sdk_kallun_random_logid();
        EXPECT_GE(id, 0);
        EXPECT_LE(id, RAND_MAX);
    }
    EXPECT_EQ(std::rand(), expected) << "neither the start nor a log id reseeds or draws from rand";
}

TEST(CommonEvents, RunOnTheRaisingThreadWithTheTextsLength) {
    RecordingHost host;
    EXPECT_FALSE(base::raise_common_event(1, "before")) << "no callback before the start";
    ASSERT_EQ(host.start(), 0);
    std::thread::id raiser;
    std::thread other([&] {
        raiser = std::this_thread::get_id();
        EXPECT_TRUE(base::raise_common_event(7, std::string("a\0b", 3)));
    });
    other.join();
    EXPECT_TRUE(base::raise_common_event(1, ""));
    const auto events = host.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, 7);
    EXPECT_EQ(events[0].length, 3);
    EXPECT_EQ(events[0].text, std::string("a\0b", 3));
    EXPECT_EQ(events[0].thread, raiser);
    EXPECT_EQ(events[1].length, 0);
    EXPECT_EQ(events[1].thread, std::this_thread::get_id());
    host.stop();
    EXPECT_FALSE(base::raise_common_event(1, "after"));
}

namespace {

class Subscriber : public base::NotifyCenter {
public:
    int setting_change(std::string section, std::string option, std::string value) override {
        seen.push_back(section + "/" + option + "=" + value);
        return 0;
    }
    int member_ship_change(int flag) override {
        seen.push_back("vip=" + std::to_string(flag));
        return 0;
    }
    std::vector<std::string> seen;  // written on the worker loop only
};

}  // namespace

TEST(NotifyCenter, BroadcastsOncePerRegistrationOnTheWorkerLoop) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    auto subscriber = boost::make_shared<Subscriber>();
    base::NotifyCenter::register_event(base::NOTIFY_SETTING_CHANGE, subscriber);
    base::NotifyCenter::register_event(base::NOTIFY_SETTING_CHANGE, subscriber);
    base::NotifyCenter::notify_setting_change("SyncSetting", "k", "1");
    base::NotifyCenter::notify_member_ship_change(2);  // not registered for it
    base::NotifyCenter::unregister(base::NOTIFY_SETTING_CHANGE, subscriber);
    base::NotifyCenter::notify_setting_change("SyncSetting", "k", "2");
    base::NotifyCenter::unregister(base::NOTIFY_SETTING_CHANGE, subscriber);
    base::NotifyCenter::notify_setting_change("SyncSetting", "k", "3");
    host.drain_worker();
    EXPECT_EQ(subscriber->seen,
              (std::vector<std::string>{"SyncSetting/k=1", "SyncSetting/k=1", "SyncSetting/k=2"}));
}

TEST(ExitManager, ExitSetsTheFlagOfTheOldInstanceOnly) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    const auto before = base::ExitManager::get_instance();
    EXPECT_FALSE(before->is_exit());
    host.stop();
    EXPECT_TRUE(before->is_exit());
    const auto after = base::ExitManager::get_instance();
    EXPECT_NE(after.get(), before.get());
    EXPECT_FALSE(after->is_exit());
}
