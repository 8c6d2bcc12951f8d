#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/http/http_dns.h"
#include "base/http/http_engine.h"
#include "base/ipc_message_manager.h"
#include "base/kernel_services.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_store.h"
#include "tests/base_http/http_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using namespace http_test;
using base::http::HttpDns;

namespace {

// Application settings held in memory, read through the typed accessors.
class MemoryAppStore : public base::util::AppSettingStore {
public:
    int get_string(const std::string& section, const std::string& key, std::string& value) override {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _values.find(section + "/" + key);
        if (it == _values.end()) {
            return 1;
        }
        value = it->second;
        return 0;
    }
    int set_string(const std::string& section, const std::string& key, const std::string& value) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _values[section + "/" + key] = value;
        return 0;
    }
    int commit_to_file() override { return 0; }

private:
    std::mutex _mutex;
    std::map<std::string, std::string> _values;
};

std::shared_ptr<MemoryAppStore>& app_store() {
    static std::shared_ptr<MemoryAppStore> store;
    return store;
}

base::util::SettingStores memory_stores() {
    base::util::SettingStores stores;
    stores.app = app_store();
    return stores;
}

// Installed before the engine starts, so its start-up reads these settings.
struct MemorySettings {
    MemorySettings() {
        app_store() = std::make_shared<MemoryAppStore>();
        set("application", "http_dns_reserved_address", "127.0.0.1");
        previous = base::util::set_setting_store_source(&memory_stores);
    }
    ~MemorySettings() { base::util::set_setting_store_source(previous); }
    static void set(const std::string& section, const std::string& key, const std::string& value) {
        app_store()->set_string(section, key, value);
    }
    base::util::SettingStoreSource previous = nullptr;
};

class AgentTable : public base::kernel::UrlTableService {
public:
    BrowserCode get_personal_cache_dir(std::string& out) override {
        out.clear();
        return 0;
    }
    uint64_t get_uid() override { return 1; }
    int32_t get_vip_flag() override { return 0; }
    int32_t get_vip_level() override { return 0; }
    std::string get_uk() override { return "1"; }
    std::string get_tmuss() override { return ""; }
    std::string get_stoken() override { return ""; }
    std::string get_sign_key() override { return ""; }
    std::string get_user_agent() override { return "cumbrel-test"; }
};

// A clock the test moves by hand.
struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1000000000);
    HttpDns::TickSource source() const {
        auto value = now;
        return [value] { return value->load(); };
    }
    void advance(std::int64_t ms) { now->fetch_add(ms); }
};

class HttpDnsTest : public ::testing::Test, public MemorySettings, public EngineFixtureBase {
protected:
    HttpDnsTest() : dns(engine->http_dns()) { base::kernel::set_url_table(boost::make_shared<AgentTable>()); }
    ~HttpDnsTest() override { base::kernel::set_url_table(nullptr); }

    std::string lookup(const std::string& url, int expected, std::string ipv4 = "-", std::string ipv6 = "-") {
        std::string resolve = "-";
        EXPECT_EQ(expected, dns->get_ip_by_http_dns(url, resolve, ipv4, ipv6)) << url;
        return resolve + "|" + ipv4 + "|" + ipv6;
    }

    boost::shared_ptr<HttpDns> dns;
};

TEST_F(HttpDnsTest, LookupBuildsOneAddressPerFamilySmallestTextFirst) {
    dns->configure("localhost", "", "", {"files.tolmeracumbrel.com", "data.tolmeracumbrel.com", "upload.tolmeracumbrel.com", "localhost"});
    bool stored = false;
    ASSERT_EQ(0, dns->parse_httpdns_info(
                     R"({"data":{"FILES.tolmeracumbrel.com":{"ipv4":{"ip":["192.0.2.7","192.0.2.1"],"ttl":300},)"
                     R"("ipv6":{"ip":["2001:db8::1"],"ttl":300}},)"
                     R"("data.tolmeracumbrel.com":{"ipv4":{"ip":["203.0.113.5"]},"ipv6":{"ip":["2001:db8::1"]}},)"
                     R"("upload.tolmeracumbrel.com":{"ipv4":{"ip":["192.0.2.9","192.0.2.8","192.0.2.8"]}}}})",
                     stored));
    EXPECT_TRUE(stored);
    struct Case {
        const char* name;
        const char* url;
        int code;
        const char* outcome;  // resolve|ipv4|ipv6 ("-" untouched)
    } cases[] = {
        {"empty URL", "", 7, "-|-|-"},
        {"ftp without a port", "ftp://files.tolmeracumbrel.com/x", 1, "-|-|-"},
        {"ftp with a port", "ftp://files.tolmeracumbrel.com:2121/x", 0, "files.tolmeracumbrel.com:2121:192.0.2.1,2001:db8::1|192.0.2.1|2001:db8::1"},
        {"host not listed", "https://games.tolmeracumbrel.com/", 2, "-|-|-"},
        {"both families, https default port", "https://Files.TolmeraCumbrel.Com/a?b=c", 0,
         "files.tolmeracumbrel.com:443:192.0.2.1,2001:db8::1|192.0.2.1|2001:db8::1"},
        {"IPv6 text sorts first", "http://data.tolmeracumbrel.com/", 0,
         "data.tolmeracumbrel.com:80:2001:db8::1,203.0.113.5|203.0.113.5|2001:db8::1"},
        {"IPv4 only", "http://upload.tolmeracumbrel.com:8080/", 0, "upload.tolmeracumbrel.com:8080:192.0.2.8|192.0.2.8|"},
        {"resolver host with no answer takes the reserved address", "https://localhost/", 0,
         "localhost:443:127.0.0.1|127.0.0.1|-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outcome, lookup(c.url, c.code));
    }
    // The free lookup takes a bare host as plain http.
    std::string resolve;
    std::string ipv4;
    std::string ipv6;
    EXPECT_EQ(0, base::http::get_ip_by_http_dns("files.tolmeracumbrel.com", resolve, ipv4, ipv6));
    EXPECT_EQ("files.tolmeracumbrel.com:80:192.0.2.1,2001:db8::1", resolve);
    // Switched off by setting: nothing is looked up.
    MemorySettings::set("system_limit", "http_dns_enable", "0");
    EXPECT_EQ("-|-|-", lookup("https://files.tolmeracumbrel.com/", 2));
}

TEST_F(HttpDnsTest, AnswerTtlsMessagesAndEmptyHosts) {
    FakeClock clock;
    dns->set_tick_source(clock.source());
    dns->configure("localhost", "", "", {"thumbs.tolmeracumbrel.com", "share.tolmeracumbrel.com"});
    bool stored = false;
    ASSERT_EQ(0, dns->parse_httpdns_info(
                     R"({"data":{"thumbs.tolmeracumbrel.com":{"ipv4":{"ip":["127.0.0.2"],"ttl":300,"msg":"ok"},)"
                     R"("ipv6":{"ip":["::1"],"ttl":120,"msg":"partial"}},)"
                     R"("share.tolmeracumbrel.com":{"ipv4":{"ip":["127.0.0.3"],"ttl":0}},)"
                     R"("":{"ipv4":{"ip":["127.0.0.4"],"ttl":5}}}})",
                     stored));
    EXPECT_TRUE(stored);
    // A message other than "ok" still stores the addresses.
    EXPECT_EQ("thumbs.tolmeracumbrel.com:443:127.0.0.2,::1|127.0.0.2|::1", lookup("https://thumbs.tolmeracumbrel.com/", 0));
    // The smaller TTL of the two families counts; last_complete_tick is still 0 here.
    const std::int64_t start = clock.now->load();
    clock.now->store(119000);
    EXPECT_FALSE(dns->is_httpdns_cache_expired("thumbs.tolmeracumbrel.com"));
    clock.now->store(120001);
    EXPECT_TRUE(dns->is_httpdns_cache_expired("thumbs.tolmeracumbrel.com"));
    // No TTL stored: that host never expires while others have one.
    EXPECT_FALSE(dns->is_httpdns_cache_expired("share.tolmeracumbrel.com"));
    clock.now->store(start);

    struct Bad {
        const char* name;
        const char* body;
        int code;
    } bad[] = {
        {"not JSON", "<html>", 1},
        {"no data", R"({"x":1})", 1},
        {"data without members", R"({"data":{}})", 1},
        {"only empty families", R"({"data":{"thumbs.tolmeracumbrel.com":{"ipv4":{},"ipv6":{}}}})", 0},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        bool any = true;
        EXPECT_EQ(c.code, dns->parse_httpdns_info(c.body, any));
        EXPECT_FALSE(any);
    }
    // The last answer named the host but gave no address: its entry was emptied.
    EXPECT_EQ("-|-|-", lookup("https://thumbs.tolmeracumbrel.com/", 0));
    // No account for the resolver: nothing can be asked.
    EXPECT_EQ(1, dns->refresh_domain_ip_cache());
    EXPECT_EQ(-1, dns->request_cookie());
}

// The emulator's resolver behind nginx with TLS: the client's signed request, the
// one-at-a-time gate, the request-count back-off and the failure paths.
class HttpDnsResolverTest : public HttpDnsTest {
protected:
    HttpDnsResolverTest() {
        emulator::EmulatorOptions options;
        options.tls = false;
        service = std::make_unique<emulator::ServiceEmulator>(options);
        service->start();
        front = std::make_unique<NginxServer>("    location /v4/ { proxy_pass " + service->root() + "v4/; }\n");
        const std::string url = front->url("/");
        endpoint = url.substr(8, url.size() - 9);
        dns->set_tick_source(clock.source());
        // Every listed host is answered: a host left without addresses would have the
        // address notice start a refresh of its own, at a moment the test does not control.
        dns->configure(endpoint, service->settings().dns_account_id(), service->settings().dns_account_secret(),
                       {"www.tolmeracumbrel.com", "files.tolmeracumbrel.com"});
    }

    // Sends one resolve request and waits for its completion.
    void complete_one_request() {
        // The count goes up as the completion's last step.
        const std::int32_t before = dns->request_count();
        clock.advance(60001);
        ASSERT_EQ(0, dns->refresh_domain_ip_cache());
        ASSERT_TRUE(testkit::wait_until(
            [&] { return dns->request_count() != before && dns->request_cookie() == -1; },
            std::chrono::seconds(30)));
    }

    FakeClock clock;
    std::unique_ptr<emulator::ServiceEmulator> service;
    std::unique_ptr<NginxServer> front;
    std::string endpoint;
};

TEST_F(HttpDnsResolverTest, SignedRequestFillsTheCacheAndTheGateHoldsFurtherOnes) {
    emulator::ServiceSettings::DnsHost pcs;
    pcs.ipv4 = {"127.0.0.1", "127.0.0.5"};
    pcs.ipv6 = {"::1"};
    pcs.ttl = 90;
    service->settings().set_dns_host("files.tolmeracumbrel.com", pcs);
    complete_one_request();
    EXPECT_EQ(1u, service->calls().count("v4/resolve"));
    EXPECT_EQ(1, dns->request_count());
    ASSERT_EQ("files.tolmeracumbrel.com:443:127.0.0.1,::1|127.0.0.1|::1",
              lookup("https://files.tolmeracumbrel.com/", 0));
    // Within a minute of the completion nothing more is sent. The refresh is made on the
    // network loop, before the completion of a request started after it.
    clock.advance(59000);
    EXPECT_EQ(0, dns->refresh_domain_ip_cache());
    front->put("dns.txt", "resolved");
    const std::string plain = front->plain_url("/dns.txt");
    const std::string port = plain.substr(plain.rfind(':') + 1, plain.find('/', 8) - plain.rfind(':') - 1);
    auto recorder = std::make_shared<Recorder>();
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_memory(front->url("/dns.txt"), "", {}, recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(-1, dns->request_cookie());
    // While one is pending, a second refresh sends nothing either.
    clock.advance(1001);
    EXPECT_EQ(0, dns->refresh_domain_ip_cache());
    EXPECT_EQ(0, dns->refresh_domain_ip_cache());
    ASSERT_TRUE(testkit::wait_until([&] { return dns->request_count() == 2 && dns->request_cookie() == -1; }));
    EXPECT_EQ(2u, service->calls().count("v4/resolve"));

    // The engine's own requests to a listed host go to the answer's address.
    ASSERT_EQ(0, engine->download_to_memory("http://files.tolmeracumbrel.com:" + port + "/dns.txt", "", {},
                                            recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(2));
    EXPECT_EQ("resolved", recorder->outcomes()[1].body);
}

TEST_F(HttpDnsResolverTest, RequestCountBackOffWindow) {
    MemorySettings::set("system_limit", "http_dns_req_count_enable", "1");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(dns->is_enable_http_dns());
        complete_one_request();
    }
    EXPECT_EQ(4u, service->calls().count("v4/resolve"));
    ASSERT_EQ(4, dns->request_count());
    // Default interval 1200 s: off for 1200 x 4 seconds after the last completion.
    const std::int64_t last = dns->last_complete_tick();
    clock.now->store(last + 4800000);
    EXPECT_FALSE(dns->is_enable_http_dns());
    EXPECT_FALSE(dns->get_enable_http_dns());
    EXPECT_EQ("-|-|-", lookup("https://files.tolmeracumbrel.com/", 2));
    clock.now->store(last + 4800001);
    EXPECT_TRUE(dns->is_enable_http_dns());
    EXPECT_EQ(0, dns->request_count());
    // With the back-off off, the count does not matter.
    MemorySettings::set("system_limit", "http_dns_req_count_enable", "0");
    for (int i = 0; i < 4; ++i) {
        complete_one_request();
    }
    clock.now->store(dns->last_complete_tick() + 1);
    EXPECT_TRUE(dns->is_enable_http_dns());
}

TEST_F(HttpDnsResolverTest, FailedRequestsEmptyTheCacheAndATimeoutDropsTheReservedIpv6) {
    MemorySettings::set("application", "http_dns_v6_reserved_address", "::1");
    dns->initialize();
    dns->set_tick_source(clock.source());
    ASSERT_EQ("::1", dns->reserved_ipv6());
    complete_one_request();
    ASSERT_EQ("www.tolmeracumbrel.com:443:127.0.0.1,::1|127.0.0.1|::1", lookup("https://www.tolmeracumbrel.com/", 0));

    struct Case {
        const char* name;
        emulator::FaultRule rule;
    } cases[3];
    cases[0].name = "refused with an error code";
    cases[0].rule.status = 403;
    cases[0].rule.error = 1002;
    cases[1].name = "malformed answer";
    cases[1].rule.action = "malformed";
    cases[2].name = "reset";
    cases[2].rule.action = "reset";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.rule.endpoint = "v4/resolve";
        c.rule.times = 1;
        service->faults().add(c.rule);
        const std::int32_t count = dns->request_count();
        complete_one_request();
        EXPECT_EQ(count + 1, dns->request_count());
        EXPECT_EQ("-|-|-", lookup("https://www.tolmeracumbrel.com/", 0));
        EXPECT_EQ("::1", dns->reserved_ipv6());
        complete_one_request();  // a good answer again
        EXPECT_EQ("www.tolmeracumbrel.com:443:127.0.0.1,::1|127.0.0.1|::1",
                  lookup("https://www.tolmeracumbrel.com/", 0));
    }
    // A resolver that stops answering ends in a time-out: IPv4 alone from now on.
    engine->set_timeout(5, 1, 30000);
    emulator::FaultRule stall;
    stall.endpoint = "v4/resolve";
    stall.delay_ms = 4000;
    stall.times = 1;
    service->faults().add(stall);
    complete_one_request();
    EXPECT_EQ("", dns->reserved_ipv6());
    EXPECT_EQ("-|-|-", lookup("https://www.tolmeracumbrel.com/", 0));
}

TEST_F(HttpDnsResolverTest, ConnectFailureOfAListedHostSwitchesTheEngineToTheSystemResolver) {
    complete_one_request();
    clock.advance(60001);
    // Only names the answer gave are asked for here: nothing reaches the system resolver.
    ASSERT_EQ("www.tolmeracumbrel.com:443:127.0.0.1,::1|127.0.0.1|::1", lookup("https://www.tolmeracumbrel.com/", 0));
    // https to nginx's plain port: the TLS handshake fails (curl 35).
    const std::string plain = front->plain_url("/");
    const std::string port = plain.substr(plain.rfind(':') + 1, plain.size() - plain.rfind(':') - 2);
    auto recorder = std::make_shared<Recorder>();
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_memory("https://www.tolmeracumbrel.com:" + port + "/", "", {},
                                            recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(35, recorder->outcomes()[0].curl);
    ASSERT_TRUE(testkit::wait_until([&] { return dns->hook_enabled(); }));
    EXPECT_EQ(2, dns->enable_hook());
    EXPECT_FALSE(dns->get_enable_http_dns());
    // The web page bridge still gets its answers.
    EXPECT_EQ("www.tolmeracumbrel.com:443:127.0.0.1,::1|127.0.0.1|::1", lookup("https://www.tolmeracumbrel.com/", 0));
    // The failure started a refresh (a minute had passed since the answer).
    ASSERT_TRUE(testkit::wait_until([&] { return service->calls().count("v4/resolve") == 2; }));
    ASSERT_TRUE(testkit::wait_until([&] { return dns->request_count() == 2 && dns->request_cookie() == -1; }));
    // A further failure changes nothing: the hook is on already.
    clock.advance(60001);
    ASSERT_EQ(0, engine->download_to_memory("https://www.tolmeracumbrel.com:" + port + "/", "", {},
                                            recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(2));
    EXPECT_EQ(35, recorder->outcomes()[1].curl);
    EXPECT_EQ(-1, dns->request_cookie());
    EXPECT_EQ(2u, service->calls().count("v4/resolve"));
}

TEST_F(HttpDnsTest, DefaultAddressesAfterANameFailureWithTheHookOn) {
    const std::string login = "https://account.tolmeracumbrel.com/login";
    std::string ipv4;
    std::string ipv6;
    // Built-in addresses until the settings give others.
    EXPECT_EQ(0, dns->get_ip_by_default("Account.TolmeraCumbrel.com", ipv4, ipv6));
    EXPECT_EQ("203.0.113.10", ipv4);
    EXPECT_EQ("2001:0db8:0000:0000:0000:0000:0000:000a", ipv6);
    MemorySettings::set("application", "passport_default_reserved_address", "127.0.0.1");
    MemorySettings::set("application", "passport_default_v6_reserved_address", "::1");
    EXPECT_EQ(0, base::http::get_ip_by_default("account.tolmeracumbrel.com", ipv4, ipv6));
    EXPECT_EQ("127.0.0.1", ipv4);
    EXPECT_EQ("::1", ipv6);
    EXPECT_EQ(2, dns->get_ip_by_default("games.tolmeracumbrel.com", ipv4, ipv6));
    // No address for a listed host: the outputs stay as they were until defaults are in use.
    EXPECT_EQ("-|-|-", lookup(login, 0));
    // With the hook off, a name failure of a listed host switches it on (on the network loop).
    dns->http_task_complete(0, 6, "https://files.tolmeracumbrel.com/");
    ASSERT_TRUE(testkit::wait_until([&] { return dns->hook_enabled(); }));
    EXPECT_FALSE(dns->use_default_ip());
    // With the hook on, only a name failure of a host with defaults puts them in use.
    struct Case {
        const char* name;
        int curl;
        const char* url;
        bool in_use;
    } cases[] = {
        {"host without defaults", 6, "https://files.tolmeracumbrel.com/", false},
        {"not a name failure", 35, login.c_str(), false},
        {"no URL", 6, "", false},
        {"name failure of the login host", 6, login.c_str(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, dns->http_task_complete(0, c.curl, c.url));
        EXPECT_EQ(c.in_use, dns->use_default_ip());
    }
    EXPECT_EQ("account.tolmeracumbrel.com:443:127.0.0.1,::1|127.0.0.1|::1", lookup(login, 0));
}

// The local HTTPS service's end of the queues, played by the double.
class HttpDnsNotifyTest : public HttpDnsTest {
protected:
    HttpDnsNotifyTest() {
        boost::interprocess::message_queue::remove(base::IPCMessageManager::service_queue_name().c_str());
        (void)g_object_ipc_message_manager.initialize();
    }
    ~HttpDnsNotifyTest() override {
        if (double_process) {
            double_process->stop();
        }
        boost::interprocess::message_queue::remove(base::IPCMessageManager::service_queue_name().c_str());
        g_object_ipc_message_manager.uninitialize();
    }
    void start_double(const std::string& mode, int count) {
        std::vector<std::string> argv{HTTPS_SERVICE_DOUBLE, mode, box.path()};
        if (count > 0) {
            argv.push_back(std::to_string(count));
        }
        double_process = std::make_unique<testkit::ChildProcess>(argv, box.file("double.log"));
        ASSERT_TRUE(testkit::wait_until([&] { return boost::filesystem::exists(box.file("ready")); }));
    }
    testkit::Sandbox box{"dns_notify"};
    std::unique_ptr<testkit::ChildProcess> double_process;
};

TEST_F(HttpDnsNotifyTest, EachKnownHostIsSentToTheLocalService) {
    dns->configure("localhost", "", "", {"share.tolmeracumbrel.com", "thumbs.tolmeracumbrel.com", "localhost"});
    start_double("serve", 3);
    bool stored = false;
    ASSERT_EQ(0, dns->parse_httpdns_info(R"({"data":{"thumbs.tolmeracumbrel.com":{"ipv4":{"ip":["127.0.0.7"],"ttl":60}},)"
                                         R"("share.tolmeracumbrel.com":{"ipv4":{"ip":["127.0.0.8","127.0.0.6"]},)"
                                         R"("ipv6":{"ip":["::1"]}}}})",
                                         stored));
    ASSERT_TRUE(testkit::wait_until([&] { return boost::filesystem::exists(box.file("message_2")); }));
    struct Expected {
        const char* domain;
        const char* ipv4;
        const char* ipv6;
    } expected[] = {
        {"localhost", "127.0.0.1", ""},  // no answer: the system resolver's (hosts file)
        {"share.tolmeracumbrel.com", "127.0.0.6", "::1"},
        {"thumbs.tolmeracumbrel.com", "127.0.0.7", ""},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].domain);
        const auto message =
            base::util::convert_string_to_ptree(testkit::read_file(box.file("message_" + std::to_string(i))));
        EXPECT_EQ("3", message.get<std::string>("type", ""));
        EXPECT_EQ(expected[i].domain, message.get<std::string>("domain", ""));
        EXPECT_EQ(expected[i].ipv4, message.get<std::string>("ip_v4", "?"));
        EXPECT_EQ(expected[i].ipv6, message.get<std::string>("ip_v6", "?"));
    }
}

TEST_F(HttpDnsNotifyTest, AFullServiceQueueHoldsNeitherTheNetworkLoopNorTheCache) {
    // 40 hosts: the queue takes 20, then every send waits a second for room.
    std::string body = R"({"data":{)";
    std::vector<std::string> hosts;
    for (int i = 0; i < 40; ++i) {
        hosts.push_back("h" + std::to_string(100 + i) + ".example.net");
        body += (i ? "," : "") + std::string("\"") + hosts.back() + R"(":{"ipv4":{"ip":["127.0.0.1"],"ttl":600}})";
    }
    body += "}}";
    dns->configure("localhost", "", "", hosts);
    start_double("hold", 0);
    NginxServer nginx;
    nginx.put("alive.txt", "alive");
    // The answer arrives on the network loop, as the resolver's completion does.
    std::atomic<bool> parsed{false};
    auto held = dns;
    base::messageloop::post_network_task([held, body, &parsed] {
        bool stored = false;
        held->parse_httpdns_info(body, stored);
        parsed = true;
    });
    ASSERT_TRUE(testkit::wait_until([&] { return parsed.load(); }));
    auto recorder = std::make_shared<Recorder>();
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_memory(nginx.url("/alive.txt"), "", {}, recorder->callback(), &id));
    EXPECT_TRUE(recorder->wait_for(1, 15));
    EXPECT_EQ("h100.example.net:443:127.0.0.1|127.0.0.1|", lookup("https://h100.example.net/", 0));
    // Let the remaining sends fail at once.
    double_process->stop();
    double_process.reset();
    boost::interprocess::message_queue::remove(base::IPCMessageManager::service_queue_name().c_str());
}

}  // namespace
