#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "base/ipc_overlay_icon.h"
#include "base/platform/product_identifiers.h"
#include "desktop_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

using findersync_link::DarwinNotifyCenter;
using findersync_link::SharedDefaults;
using workspace::EventPayload;
using workspace::IPCOverlayIcon;

// The link with a fixed clock, no pauses and the statistics lines kept.
class TestLink : public IPCOverlayIcon {
public:
    int64_t now = 1700000000;
    std::mutex lines_mutex;
    std::vector<std::string> lines;

    std::vector<std::string> stats() {
        std::lock_guard<std::mutex> lock(lines_mutex);
        return lines;
    }

protected:
    int64_t current_time() override { return now; }
    void pause_ms(int) override {}
    int deliver_statistics(const std::string& line) override {
        std::lock_guard<std::mutex> lock(lines_mutex);
        lines.push_back(line);
        return 0;
    }
};

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::string stat_line(const std::string& type, const std::string& uk) {
    return "op=file_sync_ws_page@#type=" + type + "@#uk=" + uk +
           "@#bhv_page=file_sync_ws_page@#bhv_type=display@#bhv_value=" + type +
           "@#bhv_source=@#bhv_from=@#bhv_ext={\"uk\":" + uk + "}@#count=1";
}

class FinderLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_root = sandbox.file("group");
        notify_dir = sandbox.file("notify");
        record = sandbox.file("pluginkit.log");
        setenv("CUMBREL_PLUGINKIT_RECORD", record.c_str(), 1);
        center = std::make_shared<DarwinNotifyCenter>(notify_dir);
        IPCOverlayIcon::set_app_group_root(store_root);
        IPCOverlayIcon::set_notify_center(center);
        IPCOverlayIcon::set_pluginkit_program(RECORDING_PLUGINKIT);
        urls = boost::make_shared<desktop_test::FakeUrlTable>();
        base::kernel::set_url_table(urls);
        link = std::make_unique<TestLink>();
        ASSERT_EQ(link->initialize(), 0);
    }
    void TearDown() override {
        link.reset();
        base::kernel::set_url_table(nullptr);
        workspace::set_shared_data(nullptr);
        IPCOverlayIcon::set_notify_center(nullptr);
        IPCOverlayIcon::set_app_group_root("");
    }
    std::string suite_folder() const { return store_root + "/" + base::platform::kFinderAppGroupId; }
    std::vector<std::string> pluginkit_runs() const { return read_lines(record); }
    std::string use_line() const { return std::string("-e use -i ") + base::platform::kFinderSyncBundleId; }
    std::string ignore_line() const { return std::string("-e ignore -i ") + base::platform::kFinderSyncBundleId; }

    testkit::Sandbox sandbox{"finderlink"};
    std::string store_root;
    std::string notify_dir;
    std::string record;
    std::shared_ptr<DarwinNotifyCenter> center;
    boost::shared_ptr<desktop_test::FakeUrlTable> urls;
    std::unique_ptr<TestLink> link;
};

TEST_F(FinderLinkTest, InitializeOpensPrivateSuiteWritesHeartbeatAndEnablesExtension) {
    struct stat st {};
    ASSERT_EQ(::stat(suite_folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(testkit::read_file(suite_folder() + "/heart_beat"), std::to_string(link->now));
    EXPECT_EQ(pluginkit_runs(), std::vector<std::string>{use_line()});
    EXPECT_TRUE(link->check_finder_sync_alive());
}

TEST_F(FinderLinkTest, HeartbeatRule) {
    struct Case {
        const char* name;
        std::string beat;
        bool alive;
    };
    const int64_t now = link->now;
    const Case cases[] = {
        {"six_seconds_old", std::to_string(now - 6), true},
        {"seven_seconds_old", std::to_string(now - 7), false},
        {"five_seconds_ahead", std::to_string(now + 5), true},
        {"six_seconds_ahead", std::to_string(now + 6), true},
        {"seven_seconds_ahead", std::to_string(now + 7), false},
        {"leading_plus", "+" + std::to_string(now), true},
        {"trailing_blank", std::to_string(now) + " ", false},
        {"letters", "12ab", false},
        {"only_sign", "-", false},
        {"overflow", "99999999999999999999", false},
        {"most_negative", "-9223372036854775808", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(link->write_value("heart_beat", c.beat), 1);
        EXPECT_EQ(link->check_finder_sync_alive(), c.alive);
    }
    ASSERT_EQ(::unlink((suite_folder() + "/heart_beat").c_str()), 0);
    EXPECT_FALSE(link->check_finder_sync_alive());
}

TEST_F(FinderLinkTest, DeadExtensionRestartSequence) {
    link->write_value("heart_beat", "0");
    const EventPayload payload = {{"path", "/r/a"}, {"status", "1"}};
    std::vector<std::string> expected = {use_line()};
    for (int post = 1; post <= 12; ++post) {
        SCOPED_TRACE(post);
        EXPECT_EQ(link->post_event("change", payload), 1);
        expected.push_back(use_line());
        if (post % 3 == 0 && post <= 9) {
            expected.push_back(ignore_line());
            expected.push_back(use_line());
        }
        EXPECT_EQ(link->fail_count(), post % 3);
    }
    EXPECT_EQ(pluginkit_runs(), expected);
    EXPECT_EQ(link->restart_count(), 3);
    const std::string restart = stat_line("crash_to_restart_finder_sync", "4711");
    EXPECT_EQ(link->stats(),
              (std::vector<std::string>{restart, restart, restart, stat_line("enable_finder_sync_fail", "4711")}));
    std::string path_value;
    EXPECT_EQ(link->read_value_oc_func("path", path_value), 0) << "a dropped event writes nothing";
}

TEST_F(FinderLinkTest, SuccessfulPostClearsFailures) {
    link->write_value("heart_beat", "0");
    const EventPayload payload = {{"path", "/r/a"}, {"status", "2"}};
    link->post_event("change", payload);
    link->post_event("change", payload);
    EXPECT_EQ(link->fail_count(), 2);
    link->write_value("heart_beat", std::to_string(link->now));
    EXPECT_EQ(link->post_event("change", payload), 1);
    EXPECT_EQ(link->fail_count(), 0);
    EXPECT_EQ(link->restart_count(), 0);
    std::string out;
    ASSERT_EQ(link->read_value_oc_func("path", out), 1);
    EXPECT_EQ(out, "/r/a");
    ASSERT_EQ(link->read_value_oc_func("status", out), 1);
    EXPECT_EQ(out, "2");
}

TEST_F(FinderLinkTest, PostNeedsPathAndStatus) {
    const EventPayload cases[] = {{{"path", "/r/a"}}, {{"status", "1"}}, {}};
    for (const auto& payload : cases) {
        EXPECT_EQ(link->post_event("change", payload), 0);
    }
    EXPECT_EQ(pluginkit_runs().size(), 1u) << "no heartbeat check or restart for a refused post";
    std::string out;
    EXPECT_EQ(link->read_value_oc_func("path", out), 0);
}

TEST_F(FinderLinkTest, KeyTables) {
    struct Case {
        const char* key;
        int write;
        int read;
    };
    const Case cases[] = {
        {"log_status", 1, 1},        {"sync_user_dir", 1, 1},     {"root_dir", 1, 1},
        {"sync_list", 1, 1},         {"sync_dir_list", 1, 1},     {"heart_beat", 1, 1},
        {"ent_log_status", 1, 1},    {"ent_sync_user_dir", 1, 1}, {"ent_root_dir", 1, 1},
        {"ent_sync_list", 1, 1},     {"ent_sync_dir_list", 1, 1}, {"sync_dir_blacklist", 1, 0},
        {"ent_sync_enable", 1, 0},   {"menu_option", 1, 0},       {"path", 0, 0},
        {"status", 0, 0},            {"change", 0, 0},            {"unknown", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string out = "unchanged";
        EXPECT_EQ(link->write_value(c.key, std::string("v-") + c.key), c.write);
        EXPECT_EQ(link->read_value(c.key, out), c.read);
        if (c.read == 1) {
            EXPECT_EQ(out, std::string("v-") + c.key);
        } else {
            EXPECT_EQ(out, "unchanged");
        }
    }
    EXPECT_EQ(link->get_key_supported().size(), 27u);
    EXPECT_EQ(link->get_key_supported().front(), "log_status");
    EXPECT_EQ(link->get_key_supported().back(), "ent_change");
    EXPECT_EQ(link->get_describe_from_key("root_dir"), "属性：同步根目录");
    EXPECT_EQ(link->get_describe_from_key("heart_beat"), "");
}

TEST_F(FinderLinkTest, ReadOfUnwrittenKeyKeepsOutputAndInvalidTextIsNotWritten) {
    std::string out = "before";
    EXPECT_EQ(link->read_value("root_dir", out), 1);
    EXPECT_EQ(out, "before");
    EXPECT_EQ(link->write_value("root_dir", std::string("bad\xff", 4)), 0);
    EXPECT_EQ(link->read_value("root_dir", out), 1);
    EXPECT_EQ(out, "before");
    EXPECT_EQ(link->write_value_oc_func("free_key", "x"), 1);
    EXPECT_EQ(link->read_value_oc_func("free_key", out), 1);
    EXPECT_EQ(out, "x");
}

TEST_F(FinderLinkTest, XmlCopiesFiveValuesInOrder) {
    const std::string full =
        "<ipcdata><status><login_status>2</login_status></status><sync><sync_user_path>/u</sync_user_path>"
        "<sync_root_path>/root</sync_root_path><synchronizing_file_list>a|b</synchronizing_file_list>"
        "<sync_dir_list>/root/x</sync_dir_list></sync></ipcdata>";
    EXPECT_EQ(link->write_value_with_xml(full), 1);
    std::string out;
    link->read_value("sync_list", out);
    EXPECT_EQ(out, "a|b");
    link->read_value("sync_dir_list", out);
    EXPECT_EQ(out, "/root/x");

    const std::string partial =
        "<ipcdata><status><login_status>3</login_status></status><sync><sync_user_path>/u2</sync_user_path>"
        "</sync></ipcdata>";
    EXPECT_EQ(link->write_value_with_xml(partial), 0);
    link->read_value("log_status", out);
    EXPECT_EQ(out, "3") << "values before the missing element stay written";
    link->read_value("root_dir", out);
    EXPECT_EQ(out, "/root");
    EXPECT_EQ(link->write_value_with_xml("<ipcdata><unclosed>"), 0);
}

TEST_F(FinderLinkTest, ObserverAndDispatchTables) {
    struct Case {
        const char* name;
        int accepted;
        int dispatched;
    };
    const Case cases[] = {
        {"change", 1, 1},           {"refresh", 1, 1},           {"change_sync_dir", 1, 1},
        {"history", 1, 1},          {"error_reason", 1, 1},      {"cloud_print", 1, 1},
        {"upload_file", 1, 1},      {"pc_na_upload_file", 1, 1}, {"listen_note", 1, 1},
        {"pdf_to_office", 1, 1},    {"excel_to_pdf", 1, 1},      {"ppt_to_pdf", 1, 1},
        {"word_to_pdf", 1, 1},      {"image_to_office", 1, 1},   {"add_blacklist_dir", 1, 1},
        {"delete_blacklist_dir", 1, 1}, {"menu_option", 1, 1},   {"ent_change", 1, 0},
        {"change_ent_sync_dir", 1, 0},  {"log_status", 0, 0},    {"heart_beat", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        EXPECT_EQ(link->add_observer(c.name, [&calls](const std::string&, const EventPayload&) { ++calls; }), c.accepted);
        EXPECT_EQ(link->notify_observer(c.name, {{"path", "/p"}, {"status", "1"}}), c.dispatched);
        EXPECT_EQ(calls, c.dispatched);
        link->add_observer(c.name, nullptr);
        EXPECT_EQ(link->notify_observer(c.name, {}), 0) << "an empty handler is not called";
    }
    EXPECT_TRUE(link->stats().empty());
}

TEST_F(FinderLinkTest, MoveToSyncReportsBeforeHandler) {
    EXPECT_EQ(link->notify_observer("move_to_sync", {}), 0);
    EXPECT_TRUE(link->stats().empty()) << "no handler, no line";
    std::vector<std::string> seen_stats;
    link->add_observer("move_to_sync", [&](const std::string&, const EventPayload& payload) {
        seen_stats = link->stats();
        EXPECT_EQ(payload.at("path"), "/home/x");
    });
    EXPECT_EQ(link->notify_observer("move_to_sync", {{"path", "/home/x"}, {"status", ""}}), 1);
    EXPECT_EQ(seen_stats, std::vector<std::string>{stat_line("finder_sync_move_to_sync_root", "4711")});
    base::kernel::set_url_table(nullptr);
    EXPECT_EQ(link->add_move_to_sync_static(), 2) << "no URL table, no line";
    EXPECT_EQ(link->stats().size(), 1u);
}

TEST_F(FinderLinkTest, UninitializeRunsIgnoreOnlyAfterSubscribing) {
    EXPECT_EQ(link->uninitialize(), 0);
    EXPECT_EQ(pluginkit_runs().size(), 1u);
    link->add_observer("history", [](const std::string&, const EventPayload&) {});
    EXPECT_EQ(link->uninitialize(), 0) << "the recording tool exits 0";
    EXPECT_EQ(pluginkit_runs(), (std::vector<std::string>{use_line(), ignore_line()}));
    EXPECT_EQ(link->uninitialize(), 0);
    EXPECT_EQ(pluginkit_runs().size(), 2u);
}

// The far side runs in processes of its own, as the extension does.
class FinderLinkPeerTest : public FinderLinkTest {
protected:
    struct Received {
        std::string name;
        std::string path;
        std::string status;
    };
    void subscribe(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            ASSERT_EQ(link->add_observer(name, [this](const std::string& event, const EventPayload& payload) {
                std::lock_guard<std::mutex> lock(mutex);
                received.push_back({event, payload.at("path"), payload.at("status")});
            }), 1);
        }
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    int run_peer(std::vector<std::string> args) {
        args.insert(args.begin(), FINDER_LINK_PEER);
        testkit::ChildProcess child(args, sandbox.file("peer.log"));
        return child.wait_exit();
    }
    std::mutex mutex;
    std::vector<Received> received;
};

TEST_F(FinderLinkPeerTest, EventsFromExtensionCarryTheirOwnPayload) {
    subscribe({"history", "refresh", "change", "move_to_sync"});
    ASSERT_EQ(link->write_value("root_dir", "/Users/u/Sync"), 1);
    ASSERT_EQ(link->write_value("ent_root_dir", "/Users/u/Team"), 1);
    // Close events: each must reach the handler with its own path. The rows outside the
    // sync roots must never reach it.
    ASSERT_EQ(run_peer({"send", store_root, notify_dir, base::platform::kFinderAppGroupId,
                        "history", "/Users/u/Sync/a.txt", "1",
                        "history", "/Users/u/Sync/sub/b.txt", "2",
                        "change", "/etc/passwd", "3",
                        "history", "/Users/u/Sync/../../../etc", "4",
                        "change", "/Users/u/SyncOther/x", "5",
                        "refresh", "*", "6",
                        "change", "/users/u/team/c|/Users/u/Sync/d", "7",
                        "move_to_sync", "/Users/u/Documents/e", "8"}),
              0);
    ASSERT_TRUE(testkit::wait_until([&] { return count() >= 5; }));
    std::lock_guard<std::mutex> lock(mutex);
    struct Want {
        const char* name;
        const char* path;
        const char* status;
    };
    const Want want[] = {{"history", "/Users/u/Sync/a.txt", "1"},
                         {"history", "/Users/u/Sync/sub/b.txt", "2"},
                         {"refresh", "*", "6"},
                         {"change", "/users/u/team/c|/Users/u/Sync/d", "7"},
                         {"move_to_sync", "/Users/u/Documents/e", "8"}};
    ASSERT_EQ(received.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].name, want[i].name);
        EXPECT_EQ(received[i].path, want[i].path);
        EXPECT_EQ(received[i].status, want[i].status);
    }
}

TEST_F(FinderLinkPeerTest, EventsToExtensionArriveWithTheirOwnPayload) {
    auto peer_suite = SharedDefaults::open(store_root, base::platform::kFinderAppGroupId);
    ASSERT_TRUE(peer_suite);
    const std::string out = sandbox.file("peer_events.txt");
    testkit::ChildProcess peer({FINDER_LINK_PEER, "listen", store_root, notify_dir, base::platform::kFinderAppGroupId,
                                out, "change", "refresh"},
                               sandbox.file("peer.log"));
    std::string ready;
    ASSERT_TRUE(testkit::wait_until([&] { return peer_suite->get("peer_ready", ready); }));
    // The peer keeps the heartbeat in real time.
    link->now = ::time(nullptr);
    EXPECT_EQ(link->post_event("change", {{"path", "/r/one"}, {"status", "1"}}), 1);
    EXPECT_EQ(link->post_event("change", {{"path", "/r/two"}, {"status", "2"}}), 1);
    EXPECT_EQ(link->post_event("refresh", {{"path", "*"}, {"status", "0"}}), 1);
    EXPECT_EQ(link->post_event("history", {{"path", "/r/x"}, {"status", "0"}}), 1);
    ASSERT_TRUE(testkit::wait_until([&] { return read_lines(out).size() >= 3; }));
    EXPECT_EQ(read_lines(out), (std::vector<std::string>{"change|/r/one|1", "change|/r/two|2", "refresh|*|0"}));
    EXPECT_EQ(link->fail_count(), 0);
    EXPECT_EQ(pluginkit_runs().size(), 1u) << "a live extension is left alone";
    peer.stop();
}

TEST_F(FinderLinkPeerTest, EventFromAnotherUserIsDropped) {
    TESTKIT_SKIP_UNLESS_ANOTHER_USER();
    subscribe({"history"});
    ASSERT_EQ(link->write_value("root_dir", "/Users/u/Sync"), 1);
    EXPECT_EQ(run_peer({"send-as", "65534", notify_dir, "history", "/Users/u/Sync/evil", "1"}), 0);
    ASSERT_EQ(run_peer({"send", store_root, notify_dir, base::platform::kFinderAppGroupId, "history",
                        "/Users/u/Sync/good", "2"}),
              0);
    ASSERT_TRUE(testkit::wait_until([&] { return count() >= 1; }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/Users/u/Sync/good");
}

}  // namespace
