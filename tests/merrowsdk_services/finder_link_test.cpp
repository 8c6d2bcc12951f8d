// The engine's end of the Finder link, forwarded by a host to the shared defaults and the
// notification centre, where a second process reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/platform/product_identifiers.h"
#include "merrowsdk/base/ipc_overlay_icon.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/utility/utility.h"
#include "platform/findersync_link/darwin_notify_center.h"
#include "platform/findersync_link/shared_defaults.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using merrow::IPCOverlayIcon;
using merrow_test::RecordingHost;

namespace {

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The host's side of the link: values into the suite, events as notifications.
std::shared_ptr<findersync_link::SharedDefaults> g_suite;
std::shared_ptr<findersync_link::DarwinNotifyCenter> g_center;
std::vector<std::string> g_writes;
void host_post(const char* event, const char* json) {
    // The host reads the engine's JSON payload back into fields.
    findersync_link::Payload payload;
    const std::string text(json);
    for (const char* key : {"path", "status"}) {
        const std::string marker = std::string("\"") + key + "\":\"";
        const auto at = text.find(marker);
        if (at == std::string::npos) continue;
        const auto end = text.find('"', at + marker.size());
        std::string value = text.substr(at + marker.size(), end - at - marker.size());
        for (std::size_t i; (i = value.find("\\/")) != std::string::npos;) value.replace(i, 2, "/");
        payload[key] = value;
    }
    g_center->post(event, &payload);
}
void host_read(const char* key, std::string& value) { g_suite->get(key, value); }
void host_write(const char* key, const char* value) {
    g_writes.push_back(std::string(key) + "=" + value);
    g_suite->set(key, value);
}

}  // namespace

TEST(FinderLink, KeyAndEventTablesOfTheEdition) {
    IPCOverlayIcon link;
    const std::string p = merrow::edition::kEnterprise ? "ent_" : "";
    // Before the host's functions: accepted, nothing sent.
    EXPECT_TRUE(link.write_value(p + "root_dir", "/r"));
    EXPECT_EQ(link.set_ipc_callback(nullptr, &host_read, &host_write), 7);
    g_writes.clear();
    testkit::Sandbox box("keys");
    g_suite = findersync_link::SharedDefaults::open(box.file("group"), "suite");
    ASSERT_TRUE(g_suite);
    ASSERT_EQ(link.set_ipc_callback(&host_post, &host_read, &host_write), 0);
    struct Case {
        std::string key;
        bool writes;
        bool reads;
    };
    const Case cases[] = {
        {p + "log_status", true, true},  {p + "sync_user_dir", true, true}, {p + "root_dir", true, true},
        {p + "sync_list", true, true},   {p + "sync_dir_list", true, true}, {"heart_beat", true, true},
        {"sync_dir_blacklist", true, false}, {"ent_sync_enable", merrow::edition::kEnterprise, false},
        {"cloud_bridge_mode", false, false}, {"ent_sync", false, false},    {"ent_sync_dir_db", false, false},
        {merrow::edition::kEnterprise ? "root_dir" : "ent_root_dir", false, false},
    };
    for (const auto& c : cases) {
        g_writes.clear();
        EXPECT_EQ(link.write_value(c.key, "a|b"), c.writes) << c.key;
        EXPECT_EQ(g_writes.size(), c.writes ? 1u : 0u) << c.key;
        std::string out = "kept";
        EXPECT_EQ(link.read_value(c.key, out), c.reads) << c.key;
        EXPECT_EQ(out, c.reads ? "a|b" : "kept") << c.key;
    }
    IPCBase::Payload only_path{{"path", "/x"}};
    EXPECT_FALSE(link.post_event(p + "change", only_path));
    EXPECT_TRUE(link.add_observer("history", [](const std::string&, const IPCBase::Payload&) {}));
    EXPECT_FALSE(link.add_observer("no_such_event", [](const std::string&, const IPCBase::Payload&) {}));
    EXPECT_EQ(link.get_describe_from_key("ent_log_status"), "");
    EXPECT_EQ(link.get_describe_from_key("log_status").rfind("属性：获取登陆状态", 0), 0u);
    const auto keys = link.get_key_supported();
    ASSERT_EQ(keys.size(), merrow::edition::kEnterprise ? 10u : 13u);
    EXPECT_EQ(keys.front(), p + "log_status");
    EXPECT_EQ(keys.back(), merrow::edition::kEnterprise ? "move_to_sync" : "delete_blacklist_dir");
}

TEST(FinderLink, ValuesAndEventsReachASecondProcessAndPluginkitRunsOncePerFirstRoot) {
    testkit::Sandbox box("finder");
    const std::string store = box.file("group");
    const std::string notify = box.file("notify");
    const std::string events = box.file("events.log");
    const std::string record = box.file("pluginkit.log");
    setenv("CUMBREL_PLUGINKIT_RECORD", record.c_str(), 1);
    IPCOverlayIcon::set_pluginkit_program(RECORDING_PLUGINKIT);
    g_suite = findersync_link::SharedDefaults::open(store, "suite");
    g_center = std::make_shared<findersync_link::DarwinNotifyCenter>(notify);
    const std::string p = merrow::edition::kEnterprise ? "ent_" : "";
    const std::string change = merrow::edition::kEnterprise ? "ent_change" : "change";

    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    auto manager = boost::make_shared<merrow::MerrowManager>();
    ASSERT_EQ(manager->initialize(), 0);
    merrow::SyncLogicCenter::holder().get()->adopt_merrow_manager(manager);
    EXPECT_EQ(manager->set_local_menu_ipc_callback(&host_post, nullptr, &host_write), 7);
    ASSERT_EQ(manager->set_local_menu_ipc_callback(&host_post, &host_read, &host_write), 0);
    const auto link = utility::get_ipc_overlay_icon();
    ASSERT_TRUE(link);

    testkit::ChildProcess peer({FINDER_LINK_PEER, "listen", store, notify, "suite", events, change});
    ASSERT_TRUE(testkit::wait_until([&] {
        std::string beat;
        return g_suite->get("heart_beat", beat) && !beat.empty();
    })) << "the peer is up";
    // The peer may need a moment after its first heartbeat to observe: post until it records.
    const std::string folder = box.path() + "/Sync Root/a b";
    ASSERT_TRUE(testkit::wait_until([&] {
        link->post_event(change, {{"path", folder}, {"status", "3"}});
        return !read_lines(events).empty();
    }));
    EXPECT_EQ(read_lines(events).front(), change + "|" + folder + "|3");
    EXPECT_TRUE(link->write_value(p + "sync_list", "a|b|c"));
    std::string value;
    ASSERT_TRUE(g_suite->synchronize());
    auto other = findersync_link::SharedDefaults::open(store, "suite");
    ASSERT_TRUE(other->get(p + "sync_list", value));
    EXPECT_EQ(value, "a|b|c") << "list values pass as the publishers give them";

    link->update_sync_dir("");
    link->update_sync_dir("/r/one");
    link->update_sync_dir("/r/one");
    link->update_sync_dir("/r/two");
    link->update_sync_dir("");
    link->update_sync_dir("/r/three");
    const std::string use = std::string("-e use -i ") + base::platform::kFinderSyncBundleId;
    EXPECT_EQ(read_lines(record), (std::vector<std::string>{use, use}));
    manager->uninitialize();
}

namespace {

std::vector<std::string> g_seen;
void seen_post(const char* event, const char* json) { g_seen.push_back(std::string("event ") + event + " " + json); }
void seen_read(const char*, std::string&) {}
void seen_write(const char* key, const char* value) { g_seen.push_back(std::string(key) + "=" + value); }

}  // namespace

TEST(FinderLink, PublishersPostOnTheWorkerLoopInOrder) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    auto link = boost::make_shared<IPCOverlayIcon>();
    ASSERT_EQ(link->set_ipc_callback(&seen_post, &seen_read, &seen_write), 0);
    g_seen.clear();
    namespace su = merrow::syncutil;
    const bool ent = merrow::edition::kEnterprise;
    const std::string p = ent ? "ent_" : "";
    std::map<std::string, boost::property_tree::ptree> tasks;
    EXPECT_EQ(su::update_overlay_icon_sync_task_list(link, tasks), 1);
    tasks["/_zdx_.workspace/a/b.txt"];
    tasks["/_zdx_.appdata/ent/personal/42/d/c.txt"];
    su::update_overlay_icon_sync_task_list(link, tasks);
    su::update_overlay_icon_sync_dir_blacklist(link, {"/r/x", "", "/r/y"});
    su::update_overlay_icon_sync_user_login(link, 1);
    su::update_overlay_icon_sync_state(link, 1);
    EXPECT_EQ(su::update_shell_cloud_bridge_mode(link, 0), 1);
    su::update_overlay_icon_sync_ent_sync(link, 1);
    su::update_sync_dir_black_status(link, "/r/x", true);
    su::update_sync_dir_black_status(link, "/r/x", false);
    EXPECT_EQ(su::update_overlay_icon_sync_file_status(link, "", 1), 1);
    EXPECT_EQ(su::init_overlay_icon_dir_info(link, ""), 1);
    su::init_overlay_icon_dir_info(link, "/r");
    su::clear_overlay_icon_dir_info(link);
    EXPECT_EQ(su::update_overlay_icon_sync_root_dir(boost::shared_ptr<IPCBase>(), "/r"), 1);
    host.drain_worker();
    const std::string change = ent ? "ent_change" : "change";
    const std::string dir_event = ent ? "change_ent_sync_dir" : "change_sync_dir";
    std::vector<std::string> expected = {
        p + "sync_list=",
        p + "sync_list=" + (ent ? "自己可见/d/c.txt|全员可见/_zdx_.workspace/a/b.txt" : "a/b.txt"),
        "sync_dir_blacklist=/r/x|/r/y",
        p + "log_status=1"};
    if (ent) expected.push_back("ent_sync_enable=1");
    for (const char* status : {"3", "1"}) {
        expected.push_back("event " + change + " {\"path\":\"\\/r\\/x\",\"status\":\"" + std::string(status) + "\"}");
    }
    expected.push_back("event " + dir_event + " {\"path\":\"\\/r\",\"status\":\"0\"}");
    expected.push_back("event " + dir_event + " {\"path\":\"\",\"status\":\"-1\"}");
    EXPECT_EQ(g_seen, expected);

    std::string absolute = "kept";
    struct Case {
        const char* root;
        const char* relative;
        int code;
        const char* absolute;
    };
    for (const Case& c : {Case{"/srv", "~", 0, "/srv"}, Case{"/srv", "~/a/b", 0, "/srv/a/b"},
                          Case{"/", "~/a", 0, "/a"}, Case{"/srv/", "~/a", 0, "/srv/a"}, Case{"", "~/a", 7, "kept"},
                          Case{"/srv", "a", 7, "kept"}}) {
        absolute = "kept";
        EXPECT_EQ(su::get_absolute_server_path(c.root, c.relative, absolute), c.code) << c.root << c.relative;
        EXPECT_EQ(absolute, c.absolute);
    }
    EXPECT_EQ(su::add_ignore_merge_file("/r/x"), 0) << "the started engine has its manager";
    EXPECT_EQ(su::make_sure_path_exists(""), 2);
}
