// The bridge's own build of the base library: loops, logging, holder, and the pieces it
// carries without starting them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "startupservice/base/download_helpers.h"
#include "startupservice/base/http_dns.h"
#include "startupservice/base/message_loop_manager.h"
#include "startupservice/base/safe_refcount_object.h"
#include "startupservice/base/service_log.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

std::atomic<int> g_lines{0};
void counting_callback(LogClass, const std::string&) { ++g_lines; }

TEST(ServiceBase, LogWritesNothingAndItsManagerIsCounted) {
    auto& holder = base::log_manager_holder();
    EXPECT_EQ(set_internal_log_callback(counting_callback), 0);
    EXPECT_EQ(set_internal_log_callback(counting_callback), 0);
    for (LogClass level : {LOG_DETAIL, LOG_NOTICE, LOG_WARNING, LOG_ERROR}) {
        EXPECT_EQ(internal_log(level, "line %d", 1), 0);
        BASE_CHECK(false);  // the shared helpers' assertion form goes nowhere either
    }
    EXPECT_EQ(g_lines.load(), 0) << "no line reaches the callback";
    set_internal_log_callback(ServiceLogCallback(nullptr));
    EXPECT_EQ(holder.count(), 1);
    EXPECT_TRUE(holder.get()) << "one start is still counted";
    set_internal_log_callback(ServiceLogCallback(nullptr));
    EXPECT_FALSE(holder.get());
}

struct Failing {
    StatusCode initialize() { return 1; }
    void uninitialize() {}
};

TEST(ServiceBase, HolderCountsEveryStartAndRefusesAFailedObject) {
    base::SafeRefcountObject<base::LogManager> holder;
    EXPECT_EQ(holder.initialize(), 0);
    auto first = holder.get();
    EXPECT_EQ(holder.initialize(), 0);
    EXPECT_EQ(holder.get(), first) << "later starts only count";
    holder.uninitialize();
    EXPECT_EQ(holder.get(), first);
    holder.uninitialize();
    EXPECT_FALSE(holder.get());
    holder.uninitialize();  // one stop too many changes nothing
    EXPECT_EQ(holder.initialize(), 0);
    holder.uninitialize();

    base::SafeRefcountObject<Failing> failing;
    EXPECT_EQ(failing.initialize(), 3);
    EXPECT_FALSE(failing.get());
}

TEST(ServiceBase, FiveLoopsEachOnAThreadOfItsOwn) {
    EXPECT_FALSE(base::messageloop::message_loop_manager()) << "nothing before initialize";
    ASSERT_EQ(base::messageloop::initialize(), 0);
    ASSERT_EQ(base::messageloop::initialize(), 0);
    auto manager = base::messageloop::message_loop_manager();
    ASSERT_TRUE(manager);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> ran{0};
    for (auto ios : {manager->get_worker_ios(), manager->get_database_ios(), manager->get_network_ios(),
                     manager->get_disk_ios(), manager->get_logic_ios()}) {
        ASSERT_TRUE(ios);
        boost::asio::post(*ios, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++ran;
        });
    }
    ASSERT_TRUE(testkit::wait_until([&] { return ran.load() == 5; }));
    EXPECT_EQ(threads.size(), 5u);
    base::messageloop::uninitialize();
    EXPECT_TRUE(base::messageloop::message_loop_manager()) << "one start is still counted";
    base::messageloop::uninitialize();
    EXPECT_FALSE(base::messageloop::message_loop_manager());
    base::messageloop::post_worker_task([&] { ++ran; });  // dropped: no loops
    EXPECT_EQ(ran.load(), 5);
}

TEST(ServiceBase, HttpDnsEntries) {
    std::int64_t now = 1000000;
    int refreshes = 0;
    base::http::HttpDns::Options options;
    options.server_host = "dns.tolmeracumbrel.com";
    options.builtin_ipv4 = "192.0.2.53";
    options.builtin_ipv6 = "2001:db8::53";
    options.cache_lifetime_s = 60;
    options.tick = [&] { return now; };
    options.refresh = [&] { ++refreshes; };
    base::http::HttpDns dns(options);
    dns.set_domain_addresses("files.tolmeracumbrel.com", {"192.0.2.9", "192.0.2.10", "2001:db8::1"});
    dns.set_domain_addresses("dns.tolmeracumbrel.com", {});
    dns.mark_refreshed();
    struct Case {
        const char* name;
        const char* url;
        StatusCode code;
        const char* entry;
    } cases[] = {
        {"https without port, one address of each family", "https://FILES.tolmeracumbrel.com/x", 0,
         "files.tolmeracumbrel.com:443:192.0.2.10,2001:db8::1"},
        {"port given", "http://files.tolmeracumbrel.com:8080/", 0, "files.tolmeracumbrel.com:8080:192.0.2.10,2001:db8::1"},
        {"other scheme without port", "ftp://files.tolmeracumbrel.com/", 1, "untouched"},
        {"empty url", "", 5, "untouched"},
        {"host not in the table", "https://www.tolmeracumbrel.com/", 2, "untouched"},
        {"the resolver's own host falls back to its built-in addresses", "https://dns.tolmeracumbrel.com/d", 0,
         "dns.tolmeracumbrel.com:443:192.0.2.53,2001:db8::53"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entry = "untouched";
        EXPECT_EQ(dns.get_ip_by_http_dns(c.url, entry), c.code);
        EXPECT_EQ(entry, c.entry);
    }
    EXPECT_EQ(refreshes, 0);
    now += 60001;
    std::string entry;
    EXPECT_EQ(dns.get_ip_by_http_dns("https://files.tolmeracumbrel.com/", entry), 0);
    EXPECT_EQ(refreshes, 1) << "an expired table starts a refresh";
}

TEST(ServiceBase, NonCollidingPathsAndFolders) {
    testkit::Sandbox box{"names"};
    const std::string a = box.path() + "/a.txt";
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        int counter;
        std::string path;
        int counter_after;
    } cases[] = {
        {"free name", {}, 0, a, 1},
        {"name and (1) taken", {"a.txt", "a(1).txt"}, 0, box.path() + "/a(2).txt", 3},
        {"counter given", {}, 2, box.path() + "/a(2).txt", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.existing) std::ofstream(box.path() + "/" + f) << "x";
        int counter = c.counter;
        std::string out;
        EXPECT_TRUE(base::util::get_non_collision_path(a, counter, out));
        EXPECT_EQ(out, c.path);
        EXPECT_EQ(counter, c.counter_after);
        for (const auto& f : c.existing) std::remove((box.path() + "/" + f).c_str());
    }
    int counter = 0;
    std::string out;
    EXPECT_FALSE(base::util::get_non_collision_path("", counter, out));
    std::string ext = "none";
    base::util::get_file_type("/d.x/readme", ext);
    EXPECT_EQ(ext, "none");
    base::util::get_file_type("/d/archive.tar.gz", ext);
    EXPECT_EQ(ext, "gz");
    EXPECT_EQ(base::util::create_dir(""), 5);
    EXPECT_EQ(base::util::create_dir(box.path() + "/x/y"), 0);
    EXPECT_EQ(base::util::create_dir(box.path() + "/x/y"), 0);
}

}  // namespace
