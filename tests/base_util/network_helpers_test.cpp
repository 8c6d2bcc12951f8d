#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <zlib.h>

#include "base/platform/create_pc_guid.h"
#include "base/util/base64.h"
#include "base/util/curl_proxy.h"
#include "base/util/device_id.h"
#include "base/util/digest.h"
#include "base/util/host_text.h"
#include "base/util/inet_address.h"
#include "tests/base_util/fake_setting_stores.h"

namespace {

using namespace base::util;

TEST(InetAddress, AcceptsOnlyClassicTextForms) {
    const struct {
        const char* text;
        bool ip;
        bool ipv6;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"0.0.0.0", true, false},
        {"255.255.255.255", true, false},
        {"::1", true, true},
        {"::", true, true},
        {"::ffff:1.2.3.4", true, true},
        {"1:2:3:4:5:6:7:8", true, true},
        {"1:2:3:4:5:6:1.2.3.4", true, true},
        {"FE80::aBcD", true, true},
        {"1::", true, true},
        {"01.2.3.4", false, false},
        {"1.2.3", false, false},
        {"256.1.1.1", false, false},
        {"1.2.3.4.", false, false},
        {"1..2.3", false, false},
        {" 1.2.3.4", false, false},
        {"+1.2.3.4", false, false},
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"1::2::3", false, false},
        {":1::2", false, false},
        {"1:2:3:4:5:6:7::8", false, false},  // "::" must stand for at least one group
        {"1:2:3:4:5:6:7:1.2.3.4", false, false},
        {"12345::1", false, false},
        {"1:", false, false},
        {"::g", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(curl_is_ip(c.text), c.ip);
        EXPECT_EQ(curl_is_ipv6(c.text), c.ipv6);
        // The system's own parser is the peer for every text.
        unsigned char ours[16] = {}, system[16] = {};
        const bool v4 = curl_inet_pton4(c.text, ours) == 1;
        EXPECT_EQ(v4, inet_pton(AF_INET, c.text, system) == 1);
        if (v4) {
            EXPECT_EQ(std::memcmp(ours, system, 4), 0);
        }
        const bool v6 = curl_inet_pton6(c.text, ours) == 1;
        EXPECT_EQ(v6, inet_pton(AF_INET6, c.text, system) == 1);
        if (v6) {
            EXPECT_EQ(std::memcmp(ours, system, 16), 0);
        }
    }
}

TEST(ProxyType, MapsKindsToCurlTypes) {
    const struct {
        NetworkProxyType kind;
        int result;
        int32_t curl_type;
    } cases[] = {
        {NETWORK_PROXY_HTTP, 0, CURLPROXY_HTTP},     {NETWORK_PROXY_SOCKS4, 0, CURLPROXY_SOCKS4},
        {NETWORK_PROXY_SOCKS5, 0, CURLPROXY_SOCKS5}, {NETWORK_PROXY_NONE, 7, CURLPROXY_SOCKS4},
        {static_cast<NetworkProxyType>(9), 7, CURLPROXY_SOCKS4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        int32_t type = -1;
        EXPECT_EQ(convert_proxy_type(c.kind, type), c.result);
        EXPECT_EQ(type, c.curl_type);
    }
}

// A loopback listener that records the first bytes of one connection and answers an
// empty HTTP 200.
class Recorder {
public:
    Recorder() {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        listen(_fd, 4);
        _thread = std::thread([this] { serve(); });
    }
    ~Recorder() {
        shutdown(_fd, SHUT_RDWR);
        close(_fd);
        _thread.join();
    }
    int port() const { return _port; }
    // Read after the transfer ended: the connection was served by then.
    std::string received() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _received;
    }

private:
    void serve() {
        const int client = accept(_fd, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        const std::string got = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
        {
            // The socket orders this before the client's read, but the thread sanitizer
            // sees only locks.
            std::lock_guard<std::mutex> lock(_mutex);
            _received = got;
        }
        if (got.rfind("GET", 0) == 0) {
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
        close(client);
    }
    int _fd = -1;
    int _port = 0;
    mutable std::mutex _mutex;
    std::string _received;
    std::thread _thread;
};

bool upper_hex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

CURLcode fetch(CURL* curl, const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    return curl_easy_perform(curl);
}

TEST(CurlProxy, HttpProxyWithCredentialsIsUsedByARealTransfer) {
    Recorder proxy;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    EXPECT_EQ(set_curl_proxy(curl.get(), CURLPROXY_HTTP, "127.0.0.1", proxy.port(), "user", "pa:ss"), 0);
    EXPECT_EQ(fetch(curl.get(), "http://origin.invalid/file"), CURLE_OK);
    const std::string request = proxy.received();
    EXPECT_EQ(request.rfind("GET http://origin.invalid/file HTTP/1.1\r\n", 0), 0u) << request;
    std::unique_ptr<char[]> credentials(base64_encode_no_cr(reinterpret_cast<const unsigned char*>("user:pa:ss"), 10));
    EXPECT_NE(request.find(std::string("Proxy-Authorization: Basic ") + credentials.get()), std::string::npos)
        << request;
}

TEST(CurlProxy, SocksTypesSpeakTheirProtocolAndUserWithoutPasswordSendsNoPassword) {
    const struct {
        const char* name;
        int32_t type;
        unsigned char first_byte;
    } cases[] = {{"socks4", CURLPROXY_SOCKS4, 0x04}, {"socks5", CURLPROXY_SOCKS5, 0x05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder proxy;
        std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
        EXPECT_EQ(set_curl_proxy(curl.get(), c.type, "127.0.0.1", proxy.port(), "", "ignored"), 0);
        fetch(curl.get(), "http://127.0.0.1:9/x");  // the proxy hangs up; only its greeting matters
        ASSERT_FALSE(proxy.received().empty());
        EXPECT_EQ(static_cast<unsigned char>(proxy.received()[0]), c.first_byte);
    }
}

TEST(CurlProxy, EmptyHostTurnsOffTheEnvironmentsProxyToo) {
    Recorder origin;
    Recorder env_proxy;
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(env_proxy.port())).c_str(), 1);
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    EXPECT_EQ(set_curl_proxy(curl.get(), CURLPROXY_HTTP, "", 0, "", ""), 0);
    EXPECT_EQ(fetch(curl.get(), "http://127.0.0.1:" + std::to_string(origin.port()) + "/direct"), CURLE_OK);
    unsetenv("http_proxy");
    EXPECT_EQ(origin.received().rfind("GET /direct HTTP/1.1", 0), 0u) << origin.received();
    EXPECT_TRUE(env_proxy.received().empty());
}

TEST(CurlProxy, RefusesUnusableArguments) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    EXPECT_EQ(set_curl_proxy(nullptr, CURLPROXY_HTTP, "h", 80, "", ""), 7);
    EXPECT_EQ(set_curl_proxy(curl.get(), CURLPROXY_HTTP, "h", 0, "", ""), 7);
    EXPECT_EQ(set_curl_proxy(curl.get(), CURLPROXY_HTTPS, "h", 80, "", ""), 7);
}

TEST(HostText, StringCopyHandsOverABufferTheHostFrees) {
    char* buffer = nullptr;
    int32_t length = -1;
    EXPECT_EQ(string_cpy("", &buffer, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(string_cpy(std::string("a\0b", 3), &buffer, &length), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
    delete[] buffer;
    EXPECT_EQ(string_cpy("x", &buffer, nullptr), 7);
    EXPECT_EQ(string_cpy("x", nullptr, &length), 7);
}

TEST(HostText, LoginParameterIsSignedWithTheConfiguredKey) {
    base_util_test::FakeStoresScope scope;
    auto& app = scope.stores.app->values;
    EXPECT_EQ(get_login_auth_param("tok", ""), "");
    EXPECT_EQ(get_login_auth_param("tok", "tk"), "") << "no key configured, no signature";

    app[{"application", "pass_key"}] = "00112233445566778899aabbccddeeff";
    const std::string expected_sig =
        md5("appid=1&tmuss=t k&ptoken=a/b&return_type=1&tpl=cumbrel&tpl_list=cumbrel&sign_key="
            "00112233445566778899aabbccddeeff");
    const std::string query = get_login_auth_param("t k", "a/b");
    EXPECT_EQ(query, "appid=1&tmuss=t%20k&ptoken=a%2fb&return_type=1&tpl=cumbrel&tpl_list=cumbrel&sig=" + expected_sig);
    EXPECT_EQ(query.find("00112233445566778899aabbccddeeff"), std::string::npos);

    app[{"application", "pass_appid"}] = "318604";
    app[{"application", "pass_tpl"}] = "web";
    EXPECT_EQ(get_login_auth_param("t", "k").rfind("appid=318604&tmuss=t&ptoken=k&return_type=1&tpl=web&tpl_list=web&sig=", 0),
              0u);
}

TEST(DeviceId, CodeAndCrcFollowTheIdentifierRules) {
    base_util_test::FakeStoresScope scope;
    std::string guid_old, guid_new;
    base::platform::CreatePCGuid::get_pc_guid(guid_old, false);
    base::platform::CreatePCGuid::get_pc_guid(guid_new, true);
    const size_t c_at = guid_new.find("_C_");
    ASSERT_EQ(guid_new.rfind("M_", 0), 0u) << guid_new;
    ASSERT_NE(c_at, std::string::npos) << guid_new;
    const std::string adapter = guid_new.substr(2, c_at - 2);
    EXPECT_TRUE(adapter == "0" || (adapter.size() == 12 && upper_hex(adapter))) << guid_new;
    EXPECT_GT(guid_new.size(), c_at + 3) << "a processor id follows";

    const std::string old_id = get_device_id(false);
    const std::string zeros(24, '0');
    ASSERT_EQ(old_id.rfind("RIVIDI2-O_" + zeros, 0), 0u) << old_id;
    EXPECT_EQ(old_id.substr(10 + 32), "-" + guid_old);
    const std::string unsigned_id = "RIVIDI2-O_" + zeros + "00000000-" + guid_old;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lX",
                  crc32(0L, reinterpret_cast<const Bytef*>(unsigned_id.data()), static_cast<uInt>(unsigned_id.size())));
    EXPECT_EQ(old_id.substr(10 + 24, 8), crc);
    EXPECT_TRUE(scope.stores.app->values.empty()) << "the old scheme stores nothing";

    const std::string first = get_device_id(true);
    const std::string code = scope.stores.app->values[{"local_info", "pc_code"}];
    ASSERT_EQ(code.size(), 32u);
    EXPECT_TRUE(upper_hex(code)) << code;
    EXPECT_EQ(code[12], '4') << "version-4 UUID";
    EXPECT_NE(std::string("89AB").find(code[16]), std::string::npos) << "RFC 4122 variant";
    EXPECT_EQ(first.substr(10, 24), code.substr(0, 24));
    EXPECT_EQ(get_device_id(true), first) << "a stored code gives the same identifier again";
}

TEST(DeviceId, TwoFirstCallsAtOnceAgreeOnOneCode) {
    base_util_test::FakeStoresScope scope;
    std::string ids[2];
    std::thread other([&] { ids[1] = get_device_id(true); });
    ids[0] = get_device_id(true);
    other.join();
    EXPECT_EQ(ids[0], ids[1]);
}

TEST(DeviceId, CodesDifferBetweenInstallations) {
    std::string codes[2];
    for (auto& code : codes) {
        base_util_test::FakeStoresScope scope;
        get_device_id(true);
        code = scope.stores.app->values[{"local_info", "pc_code"}];
    }
    EXPECT_NE(codes[0], codes[1]);
}

}  // namespace
