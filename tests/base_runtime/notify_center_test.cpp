#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/thread.hpp>

#include "base/common_event.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/notify_center.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tools/testkit/wait_until.h"

using base::NotifyCenter;
using boost::property_tree::ptree;

namespace {

// Everything that reached a subscriber or the host, in arrival order.
std::mutex g_mutex;
std::vector<std::string> g_heard;
std::vector<boost::thread::id> g_threads;

void heard(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_heard.push_back(what);
    g_threads.push_back(boost::this_thread::get_id());
}

std::vector<std::string> heard_so_far() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_heard;
}

void host_event(int type, const char* text, int length) {
    heard("host " + std::to_string(type) + " " + std::string(text, static_cast<std::size_t>(length)) + " len=" +
          std::to_string(length));
}

std::string flat(const ptree& tree) {
    std::string out;
    for (const auto& child : tree) {
        out += child.first + "=" + child.second.get_value<std::string>() + ";";
    }
    return out;
}

class Recorder : public NotifyCenter {
public:
    explicit Recorder(std::string name) : _name(std::move(name)) {}
    BrowserCode init_internal_state() override { return say("init_internal_state"); }
    BrowserCode clear_internal_state() override { return say("clear_internal_state"); }
    BrowserCode member_ship_change(int level) override { return say("member_ship_change " + std::to_string(level)); }
    BrowserCode privilege_card_changed(base::PRIVILEGE_INFO info) override {
        return say("privilege_card_changed " + std::to_string(info.life_paid) + " " + std::to_string(info.new_vip_end_time));
    }
    BrowserCode setting_change(std::string section, std::string key, std::string value) override {
        return say("setting_change " + section + " " + key + " " + value);
    }
    BrowserCode action_arrived(const std::string& text) override { return say("action_arrived " + text); }
    BrowserCode up_down_msg_arrived(bool is_download, const ptree& message) override {
        return say("up_down_msg_arrived " + std::to_string(is_download) + " " + flat(message));
    }
    BrowserCode enterprise_type_change(int type) override { return say("enterprise_type_change " + std::to_string(type)); }
    BrowserCode qlm_plugin_event(int id, const ptree& data) override {
        return say("qlm_plugin_event " + std::to_string(id) + " " + flat(data));
    }
    BrowserCode ipc_message(const ptree& message) override { return say("ipc_message " + flat(message)); }
    BrowserCode event_raise(int type, const ptree& content) override {
        return say("event_raise " + std::to_string(type) + " " + flat(content));
    }
    BrowserCode app_lock_status_change_event(bool locked, const std::string& text) override {
        return say("app_lock_status_change_event " + std::to_string(locked) + " " + text);
    }

private:
    BrowserCode say(const std::string& what) {
        heard(_name + ": " + what);
        return 0;
    }
    std::string _name;
};

boost::thread::id flush_worker() {
    std::promise<boost::thread::id> done;
    auto result = done.get_future();
    base::messageloop::post_worker_task([&] { done.set_value(boost::this_thread::get_id()); });
    return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? result.get() : boost::thread::id();
}

class NotifyCenterTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_heard.clear();
        g_threads.clear();
    }
    void TearDown() override {
        for (auto& registration : _registrations) {
            NotifyCenter::unregister(registration.first, registration.second);
        }
        base::set_common_event_callback(nullptr);
        LoopFixture::TearDown();
    }
    boost::shared_ptr<Recorder> subscribe(const std::string& name, base::NotifyEvent event) {
        auto recorder = boost::make_shared<Recorder>(name);
        listen(event, recorder);
        return recorder;
    }
    void listen(base::NotifyEvent event, const boost::shared_ptr<NotifyCenter>& subscriber) {
        NotifyCenter::register_event(event, subscriber);
        _registrations.emplace_back(event, subscriber);
    }
    std::vector<std::pair<base::NotifyEvent, boost::shared_ptr<NotifyCenter>>> _registrations;
};

TEST_F(NotifyCenterTest, EachBroadcasterReachesOnlyItsOwnHookWithItsArguments) {
    ptree message;
    message.put("task", "t1");
    base::PRIVILEGE_INFO info;
    info.life_paid = true;
    info.new_vip_end_time = 1700000000;
    struct Case {
        base::NotifyEvent event;
        std::function<void()> broadcast;
        std::string expected;
    };
    const Case cases[] = {
        {base::NOTIFY_INIT_INTERNAL, [] { NotifyCenter::notify_init_internal(); }, "init_internal_state"},
        {base::NOTIFY_CLEAR_INTERNAL, [] { NotifyCenter::notify_clear_internal(); }, "clear_internal_state"},
        {base::NOTIFY_PRIVILEGE_CARD_CHANGED, [&] { NotifyCenter::notify_privilege_card_changed(info); },
         "privilege_card_changed 1 1700000000"},
        {base::NOTIFY_SETTING_CHANGE, [] { NotifyCenter::notify_setting_change("SyncSetting", "root", "/x"); },
         "setting_change SyncSetting root /x"},
        {base::NOTIFY_ACTION_ARRIVED, [] { NotifyCenter::notify_action_arrived("{\"type\":5}"); },
         "action_arrived {\"type\":5}"},
        {base::NOTIFY_UP_DOWN_MSG, [&] { NotifyCenter::notify_up_down_msg(true, message); }, "up_down_msg_arrived 1 task=t1;"},
        {base::NOTIFY_ENTERPRISE_TYPE_CHANGE, [] { NotifyCenter::notify_enterprise_type_change(2); },
         "enterprise_type_change 2"},
        {base::NOTIFY_QLM_PLUGIN_EVENT, [&] { NotifyCenter::notify_qlm_plugin_event(9, message); },
         "qlm_plugin_event 9 task=t1;"},
        {base::NOTIFY_IPC_MESSAGE, [&] { NotifyCenter::notify_ipc_message(message); }, "ipc_message task=t1;"},
        {base::NOTIFY_EVENT_RAISE, [] { NotifyCenter::notify_event_raise(53, "{\"on\":\"true\"}"); },
         "event_raise 53 on=true;"},
        {base::NOTIFY_APP_LOCK_STATUS_CHANGE, [] { NotifyCenter::notify_app_lock_status_change_event(true, "why"); },
         "app_lock_status_change_event 1 why"},
    };
    for (const Case& c : cases) {
        subscribe(std::to_string(c.event), c.event);
    }
    for (const Case& c : cases) {
        c.broadcast();
    }
    const boost::thread::id worker = flush_worker();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back(std::to_string(c.event) + ": " + c.expected);
        if (c.event == base::NOTIFY_PRIVILEGE_CARD_CHANGED) {
            expected.push_back("10: event_raise 16 ");  // the card change also raises common event 16
        }
    }
    EXPECT_EQ(expected, heard_so_far());
    for (const boost::thread::id& thread : g_threads) {
        EXPECT_EQ(worker, thread);
    }
}

TEST_F(NotifyCenterTest, RegistrationOrderDuplicatesNullsAndUnregister) {
    auto a = subscribe("a", base::NOTIFY_ACTION_ARRIVED);
    listen(base::NOTIFY_ACTION_ARRIVED, boost::shared_ptr<NotifyCenter>());
    auto b = subscribe("b", base::NOTIFY_ACTION_ARRIVED);
    listen(base::NOTIFY_ACTION_ARRIVED, a);  // a second registration of a
    NotifyCenter::notify_action_arrived("1");
    NotifyCenter::unregister(base::NOTIFY_ACTION_ARRIVED, a);  // takes the earlier one; "1" still reaches it
    NotifyCenter::unregister(base::NOTIFY_ACTION_ARRIVED, boost::make_shared<Recorder>("stranger"));
    NotifyCenter::unregister(base::NOTIFY_IPC_MESSAGE, b);
    NotifyCenter::notify_action_arrived("2");
    flush_worker();
    EXPECT_EQ((std::vector<std::string>{"a: action_arrived 1", "b: action_arrived 1", "a: action_arrived 1",
                                        "b: action_arrived 2", "a: action_arrived 2"}),
              heard_so_far());
}

TEST_F(NotifyCenterTest, MembershipChangeTellsHooksThenEventSubscribersThenTheHost) {
    subscribe("m", base::NOTIFY_MEMBER_SHIP_CHANGE);
    subscribe("e1", base::NOTIFY_EVENT_RAISE);
    subscribe("e2", base::NOTIFY_EVENT_RAISE);
    base::set_common_event_callback(&host_event);
    NotifyCenter::notify_member_ship_change(3);
    ASSERT_TRUE(testkit::wait_until([] { return heard_so_far().size() == 4; }));
    EXPECT_EQ((std::vector<std::string>{"m: member_ship_change 3", "e1: event_raise 16 membership_level=3;",
                                        "e2: event_raise 16 membership_level=3;",
                                        "host 16 {\"membership_level\":\"3\"}\n len=25"}),
              heard_so_far());
    const auto logged = records_with("raise_common_event,type is MEMBERSHIP_CHANGEcontent is {\"membership_level\":\"3\"}");
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ(32, logged[0].level());
}

TEST_F(NotifyCenterTest, CommonEventsReachSubscribersFirstWithTheExactLength) {
    subscribe("s", base::NOTIFY_EVENT_RAISE);
    EXPECT_FALSE(base::raise_common_event(12, "{\"a\":\"1\"}")) << "no host callback";
    base::set_common_event_callback(&host_event);
    EXPECT_TRUE(base::raise_common_event(53, ""));
    EXPECT_TRUE(base::raise_common_event(54, std::string("ab\0cd", 5)));
    EXPECT_TRUE(base::raise_common_event(55, "not json"));
    flush_worker();
    EXPECT_EQ((std::vector<std::string>{"s: event_raise 12 a=1;", "s: event_raise 53 ", "host 53  len=0",
                                        "s: event_raise 54 ", std::string("host 54 ab\0cd len=5", 19),
                                        "s: event_raise 55 ", "host 55 not json len=8"}),
              heard_so_far());
    EXPECT_EQ(1u, records_with("convert_string_to_ptree parse data exception[<8 bytes>]").size());
}

TEST_F(NotifyCenterTest, WithoutLoopsNothingIsQueuedForLater) {
    subscribe("s", base::NOTIFY_EVENT_RAISE);
    subscribe("i", base::NOTIFY_INIT_INTERNAL);
    base::set_common_event_callback(&host_event);
    base::messageloop::uninitialize();
    EXPECT_FALSE(base::raise_common_event(12, "{}"));
    NotifyCenter::notify_init_internal();
    ASSERT_TRUE(base::messageloop::initialize());
    flush_worker();
    EXPECT_TRUE(heard_so_far().empty());
}

}  // namespace
