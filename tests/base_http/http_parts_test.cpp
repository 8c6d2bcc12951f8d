#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>

#include "base/http/gzip2at.h"
#include "base/http/http_curl_easy.h"
#include "base/http/http_dns.h"
#include "base/http/http_engine.h"
#include "base/http/http_memory_block.h"
#include "base/http/http_memory_pool.h"
#include "base/kernel_services.h"
#include "base/util/cookie_separator.h"
#include "base/util/digest.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/wait_until.h"
#include "tests/base_http/http_fixture.h"

using namespace http_test;
using base::http::HttpMemoryBlock;
using base::http::HttpMemoryPool;

namespace {

TEST(HttpMemoryPoolTest, SizeClassesAndReuse) {
    struct Case {
        const char* name;
        std::uint32_t size;
        int code;
        std::uint32_t capacity;
    } cases[] = {
        {"one byte takes the smallest class", 1, 0, 16384},
        {"the smallest class exactly", 16384, 0, 16384},
        {"just above rounds to a kilobyte", 16385, 0, 17408},
        {"twenty thousand rounds up", 20000, 0, 20480},
        {"zero is refused", 0, 7, 0},
        {"the largest size wraps and is refused", 4294967295u, 1, 0},
    };
    HttpMemoryPool pool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<HttpMemoryBlock> block;
        EXPECT_EQ(c.code, pool.alloc(c.size, block));
        if (c.code == 0) {
            std::uint32_t capacity = 0;
            block->get_capacity(&capacity);
            EXPECT_EQ(c.capacity, capacity);
        }
    }
    // A released 64 KiB block is too big for 16 KiB (more than three times) but serves 22 KiB.
    {
        boost::shared_ptr<HttpMemoryBlock> block;
        ASSERT_EQ(0, pool.alloc(65536, block));
        block.reset();
        pool.unalloc(65536);
    }
    boost::shared_ptr<HttpMemoryBlock> small;
    ASSERT_EQ(0, pool.alloc(16384, small));
    std::uint32_t capacity = 0;
    small->get_capacity(&capacity);
    EXPECT_EQ(16384u, capacity);
    boost::shared_ptr<HttpMemoryBlock> medium;
    ASSERT_EQ(0, pool.alloc(22528, medium));
    medium->get_capacity(&capacity);
    EXPECT_EQ(65536u, capacity);
    // A held block is not cached; a block above 5 MiB is freed, not cached.
    std::uint32_t freed = 0;
    std::uint32_t kept = 0;
    EXPECT_EQ(7, pool.free_unused(0, &freed, &kept));
    EXPECT_EQ(0, pool.free_unused(60000, &freed, &kept));
    {
        boost::shared_ptr<HttpMemoryBlock> large;
        ASSERT_EQ(0, pool.alloc(6u << 20, large));
    }
    pool.unalloc(6u << 20);
    boost::shared_ptr<HttpMemoryBlock> again;
    EXPECT_EQ(1, pool.fetch_from_cache(6u << 20, again));
}

TEST(HttpMemoryBlockTest, PositionsStayOrdered) {
    HttpMemoryBlock block;
    ASSERT_EQ(0, block.init_capacity(16));
    unsigned char* begin = nullptr;
    block.get_begin(&begin);
    EXPECT_EQ(0, block.set_last(begin + 8));
    EXPECT_EQ(7, block.set_first(begin + 9));  // beyond last
    EXPECT_EQ(0, block.set_first(begin + 4));
    EXPECT_EQ(7, block.set_last(begin + 3));  // before first
    std::uint32_t size = 0;
    block.get_size(&size);
    EXPECT_EQ(4u, size);
}

struct GzipCase {
    const char* name;
    std::string input;
    bool failed;
    std::string output;
};

TEST(GzipDecoderTest, DecodesWholeStreamsAndRefusesBrokenOnes) {
    const std::string big = make_bytes(200000, 3);
    std::string bad_crc = gzip_text("hello");
    bad_crc[bad_crc.size() - 8] ^= 0x01;
    std::string reserved = gzip_text("abc");
    reserved[3] = 0x20;
    const GzipCase cases[] = {
        {"three bytes", gzip_text("abc"), false, "abc"},
        {"two members back to back", gzip_text("abc") + gzip_text("def"), false, "abcdef"},
        {"not gzip is copied as it is", "plain text", false, "plain text"},
        {"a large body grows the output", gzip_text(big), false, big},
        {"exactly the inline size", gzip_text(std::string(1024, 'k')), false, std::string(1024, 'k')},
        {"a wrong CRC fails", bad_crc, true, ""},
        {"reserved header flags fail", reserved, true, ""},
        {"a truncated stream fails", gzip_text(big).substr(0, 1000), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::http::CGZIP2AT<1024> decoder(reinterpret_cast<const unsigned char*>(c.input.data()),
                                          static_cast<std::int32_t>(c.input.size()));
        decoder.Init();
        EXPECT_EQ(c.failed, decoder.failed);
        if (!c.failed) {
            ASSERT_EQ(c.output.size(), static_cast<std::size_t>(decoder.Length));
            EXPECT_EQ(0, std::memcmp(c.output.data(), decoder.psz, c.output.size()));
            EXPECT_EQ(0, decoder.psz[decoder.Length]);
        }
    }
}

class HttpEnginePartsTest : public ::testing::Test, public EngineFixtureBase {
protected:
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(HttpEnginePartsTest, SetCookieCacheTakesOnlyServiceHostsAndClears) {
    using base::http::HttpEngine;
    HttpEngine::clear_set_cookie_cache();
    HttpEngine::set_cookie_hosts({"service.test"});
    engine->on_set_cookie_arrived("SBOXTKN=dark; path=/", "https://www.service.test/a");
    engine->on_set_cookie_arrived("STOKEN=1; path=/", "https://other.example/a");
    std::string value;
    EXPECT_EQ(0, HttpEngine::get_cache_cookie("sboxtkn", value));
    EXPECT_EQ("SBOXTKN=dark; path=/", value);
    EXPECT_EQ(1, HttpEngine::get_cache_cookie("STOKEN", value));
    // The same name on another path is another cookie; both travel.
    engine->on_set_cookie_arrived("SBOXTKN=light; path=/docs", "https://www.service.test/docs");
    std::string merged;
    HttpEngine::add_setcookie_to_cookie("TMUSS=b", merged);
    EXPECT_EQ("TMUSS=b" + base::http::HTTPENGINE_COOKIE_SEPERATOR + "SBOXTKN=dark; path=/" +
                  base::http::HTTPENGINE_COOKIE_SEPERATOR + "SBOXTKN=light; path=/docs",
              merged);
    HttpEngine::clear_set_cookie_cache();
    HttpEngine::add_setcookie_to_cookie("TMUSS=b", merged);
    EXPECT_EQ("TMUSS=b", merged);
    HttpEngine::set_cookie_hosts({});
}

TEST_F(HttpEnginePartsTest, ProxyAndTimeoutSettingsAreCheckedAndStored) {
    struct Case {
        const char* name;
        int type;
        const char* host;
        int port;
        const char* user;
        int code;
    } cases[] = {
        {"no proxy with a host", 0, "h", 0, "", 7},
        {"HTTP without a port", 1, "h", 0, "", 7},
        {"SOCKS4 with a user", 2, "h", 1080, "u", 7},
        {"unknown type", 4, "h", 1, "", 7},
        {"HTTP proxy", 1, "127.0.0.1", 3128, "", 0},
        {"SOCKS5 proxy", 3, "127.0.0.1", 1080, "u", 0},
        {"no proxy", 0, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, engine->set_proxy(c.type, c.host, c.port, c.user, ""));
    }
    std::int32_t type = -1;
    std::string host;
    std::int32_t port = -1;
    std::string user;
    std::string password;
    engine->get_proxy(type, host, port, user, password);
    EXPECT_EQ(0, type);
    EXPECT_EQ(0, port);
    engine->set_timeout(-1, 60, 30000);
    std::int32_t connect = 9;
    std::int32_t idle = 0;
    std::int32_t wait = 0;
    engine->get_timeout(connect, idle, wait);
    EXPECT_EQ(0, connect);
    EXPECT_EQ(60, idle);
    std::int64_t speed = 0;
    engine->set_total_send_speed(-5);
    engine->get_total_send_speed(&speed);
    EXPECT_EQ(0, speed);
}

TEST_F(HttpEnginePartsTest, HttpProxyCarriesTheRequest) {
    // nginx as the proxy: a request for another host name arrives at its fixed upstream.
    NginxServer origin;
    origin.put("via.txt", "through the proxy");
    NginxServer proxy("    location /proxied/ { proxy_pass " + origin.plain_url("/") + "; }\n");
    const std::string proxy_url = proxy.plain_url("/");
    const int proxy_port = std::stoi(proxy_url.substr(proxy_url.rfind(':') + 1));
    ASSERT_EQ(0, engine->set_proxy(1, "127.0.0.1", proxy_port, "", ""));
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_memory("http://unused.invalid/proxied/via.txt", "", {}, recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ("through the proxy", recorder->outcomes()[0].body);
}

TEST_F(HttpEnginePartsTest, HttpDnsAnswerGivesEachRequestItsOwnResolveEntry) {
    NginxServer nginx;
    nginx.put("dns.txt", "resolved by the answer");
    auto dns = engine->http_dns();
    ASSERT_TRUE(dns);
    bool stored = false;
    ASSERT_EQ(0, dns->parse_httpdns_info(
                     R"({"data":{"Files.TolmeraCumbrel.Com":{"ipv4":{"ip":["127.0.0.1"],"ttl":300,"msg":"ok"}}}})", stored));
    EXPECT_TRUE(stored);
    std::string resolve;
    std::string ipv4;
    std::string ipv6;
    EXPECT_EQ(0, dns->get_ip_by_http_dns("https://files.tolmeracumbrel.com/x", resolve, ipv4, ipv6));
    EXPECT_EQ("files.tolmeracumbrel.com:443:127.0.0.1", resolve);
    EXPECT_EQ(2, dns->get_ip_by_http_dns("https://www.tolmera.com/x", resolve, ipv4, ipv6));
    EXPECT_EQ(1, dns->get_ip_by_http_dns("ftp://files.tolmeracumbrel.com/x", resolve, ipv4, ipv6));
    const std::string plain = nginx.plain_url("/dns.txt");
    const std::string port = plain.substr(plain.rfind(':') + 1, plain.find('/', 8) - plain.rfind(':') - 1);
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_memory("http://files.tolmeracumbrel.com:" + port + "/dns.txt", "", {},
                                            recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ("resolved by the answer", recorder->outcomes()[0].body);
}

}  // namespace

namespace {

class DnsUrlTable : public base::kernel::UrlTableService {
public:
    BrowserCode get_personal_cache_dir(std::string& out) override { out.clear(); return 0; }
    uint64_t get_uid() override { return 1; }
    int32_t get_vip_flag() override { return 0; }
    int32_t get_vip_level() override { return 0; }
    std::string get_uk() override { return "1"; }
    std::string get_tmuss() override { return ""; }
    std::string get_stoken() override { return ""; }
    std::string get_sign_key() override { return ""; }
    std::string get_user_agent() override { return "cumbrel-test"; }
};

TEST_F(HttpEnginePartsTest, ResolverIsAskedWithASignedRequestAndItsAnswerIsUsed) {
    base::kernel::set_url_table(boost::make_shared<DnsUrlTable>());
    // The resolver double checks the signature the way the service does.
    testkit::HttpsServer::Options options;
    options.tls = false;
    testkit::HttpsServer resolver(options);
    std::atomic<int> good{0};
    resolver.route("GET", "/v4/resolve", [&](const testkit::HttpRequest& r) {
        const std::string expected =
            base::util::md5(r.query_value("tag") + "-s3cret-" + r.query_value("t"));
        if (r.query_value("account_id") != "1234" || r.query_value("sign") != expected ||
            r.header("user-agent") != "cumbrel-test") {
            return testkit::HttpResponse::json(403, R"({"error_code":1})");
        }
        good.fetch_add(1);
        return testkit::HttpResponse::json(
            200, R"({"data":{"files.tolmeracumbrel.com":{"ipv4":{"ip":["127.0.0.9","127.0.0.3"],"ttl":600,"msg":"ok"},)"
                 R"("ipv6":{"ip":["::1"],"ttl":120,"msg":"ok"}}}})");
    });
    resolver.start();
    NginxServer front("    location /v4/ { proxy_pass " + resolver.base_url() + "; }\n");
    const std::string front_url = front.url("/");
    const std::string host_port = front_url.substr(8, front_url.size() - 9);
    auto dns = engine->http_dns();
    dns->configure(host_port, "1234", "s3cret", {"files.tolmeracumbrel.com", "www.tolmeracumbrel.com"});
    ASSERT_EQ(0, dns->refresh_domain_ip_cache());
    ASSERT_TRUE(testkit::wait_until([&] { return dns->request_count() >= 1; }));
    EXPECT_EQ(1, good.load());
    std::string resolve;
    std::string ipv4;
    std::string ipv6;
    EXPECT_EQ(0, dns->get_ip_by_http_dns("https://FILES.tolmeracumbrel.com/x", resolve, ipv4, ipv6));
    EXPECT_EQ("files.tolmeracumbrel.com:443:127.0.0.3,::1", resolve);
    EXPECT_EQ("127.0.0.3", ipv4);
    EXPECT_EQ("::1", ipv6);
    // A second refresh within a minute of the answer sends nothing.
    EXPECT_EQ(0, dns->refresh_domain_ip_cache());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, resolver.request_count());
    // A failed name resolution of a listed host turns the engine's use of the cache off.
    dns->http_task_complete(0, 6, "https://www.tolmeracumbrel.com/a");
    ASSERT_TRUE(testkit::wait_until([&] { return dns->hook_enabled(); }));
    EXPECT_FALSE(dns->get_enable_http_dns());
    base::kernel::set_url_table(nullptr);
}

}  // namespace

namespace {

// The request-security adapter's side: a recognisable enciphering of what it was given.
class RecordingSecurity : public base::kernel::RequestSecurityService {
public:
    explicit RecordingSecurity(bool remove_plain) : remove_plain_(remove_plain) {}
    std::string encrypt_uri(const std::string& uri, const std::string& cookie) override {
        return "enc(" + uri + "|" + cookie + ")";
    }
    bool enable_remove_plain_cookie_data() override { return remove_plain_; }

private:
    bool remove_plain_;
};

// A plain-HTTP request that carries an account cookie sends the cookies of its host
// enciphered in "Sdata"; the adapter decides whether the plain cookies go as well.
TEST_F(HttpEnginePartsTest, ProtectedCookieHeaderOnPlainHttpRequests) {
    testkit::HttpsServer::Options options;
    options.tls = false;
    testkit::HttpsServer server(options);
    std::mutex mutex;
    std::string sdata;
    std::string cookie;
    server.route("GET", "/rest/b/list", [&](const testkit::HttpRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        sdata = request.header("sdata");
        cookie = request.header("cookie");
        return testkit::HttpResponse::text(200, "ok");
    });
    server.start();
    const std::string& sep = base::http::HTTPENGINE_COOKIE_SEPERATOR;
    const std::string account = "TMUSS=tok; domain=127.0.0.1" + sep + "zeta=z; domain=127.0.0.1" + sep +
                                "alpha=a; domain=127.0.0.1; secure" + sep + "nodomain=n";
    const struct {
        const char* rule;
        std::string cookies;
        bool remove_plain;
        std::string sdata;
        bool plain_cookies;
    } cases[] = {
        {"fitting cookies are enciphered in name order, secure and domainless ones left out", account, false,
         "enc(/rest/b/list?x=1|TMUSS=tok; zeta=z)", true},
        {"the adapter may leave the plain cookies out", account, true, "enc(/rest/b/list?x=1|TMUSS=tok; zeta=z)",
         false},
        {"no account cookie, no protected header", "zeta=z; domain=127.0.0.1", true, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        base::kernel::set_request_security_manager(boost::make_shared<RecordingSecurity>(c.remove_plain));
        recorder = std::make_shared<Recorder>();
        std::int32_t id = 0;
        ASSERT_EQ(0, engine->download_to_memory(server.base_url() + "/rest/b/list?x=1", c.cookies, {},
                                                recorder->callback(), &id));
        ASSERT_TRUE(recorder->wait_for(1));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(sdata, c.sdata);
        EXPECT_EQ(!cookie.empty(), c.plain_cookies) << cookie;
    }
    base::kernel::set_request_security_manager(nullptr);
}

// libcurl hands the request headers over as one block: cookies and queries are left out
// line by line, wherever the line stands in the block.
TEST(HttpCurlEasyDebug, TraceLinesNeverCarryCookiesOrQueries) {
    using base::http::HttpCurlEasy;
    const struct {
        const char* rule;
        curl_infotype type;
        std::string block;
        std::string logged;
    } cases[] = {
        {"request block", CURLINFO_HEADER_OUT,
         "GET /rest/list?sign=S1&token=T1 HTTP/1.1\r\nHost: h\r\nCookie: TMUSS=T2\r\nSdata: T3\r\n"
         "Referer: http://h/p?k=T4\r\n\r\n",
         "GET /rest/list HTTP/1.1 | Host: h | Cookie: | Sdata: | Referer: http://h/p"},
        {"a reply's cookies", CURLINFO_HEADER_IN, "Set-Cookie: STOKEN=T5; path=/\r\n", "Set-Cookie:"},
        {"letter case does not matter", CURLINFO_HEADER_OUT, "x: 1\r\ncOOKIE: T6\r\nSDATA: T7\r\n", "x: 1 | cOOKIE: | SDATA:"},
        {"informational text stays", CURLINFO_TEXT, "Connected to h (127.0.0.1) port 80\n",
         "Connected to h (127.0.0.1) port 80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string logged = HttpCurlEasy::debug_text_for_log(c.type, c.block.data(), c.block.size());
        EXPECT_EQ(logged, c.logged);
        for (const char* secret : {"T1", "T2", "T3", "T4", "T5", "T6", "T7", "S1"}) {
            EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
        }
    }
}

}  // namespace
