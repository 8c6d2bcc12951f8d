#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "startupservice/httpsservice/https_dns_manager.h"
#include "startupservice/httpsservice/https_request_handler.h"
#include "startupservice/httpsservice/https_request_processor.h"
#include "tests/httpsservice/bridge_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes make_query(const std::string& name, int type, int qdcount = 1) {
    Bytes q = {0xAB, 0xCD, 0x01, 0x00, 0, static_cast<std::uint8_t>(qdcount), 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start <= name.size()) {
        auto dot = name.find('.', start);
        std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        q.push_back(static_cast<std::uint8_t>(label.size()));
        q.insert(q.end(), label.begin(), label.end());
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    q.push_back(0);
    q.insert(q.end(), {0, static_cast<std::uint8_t>(type), 0, 1});
    return q;
}

struct DnsAnswer {
    int status = 0;
    Bytes bytes;
    int ancount() const { return bytes.size() >= 8 ? (bytes[6] << 8) | bytes[7] : -1; }
};

class DnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = bridge_test::base_settings("/tmp");
        s.kernel_queue = kernel.name;
        s.main_app_path = bridge_test::self_exe();
        service::set_current_settings(s);
    }
    void TearDown() override { service::set_current_settings(service::ServiceSettings()); }
    DnsAnswer ask(const Bytes& query, const std::string& type = "application/dns-message") {
        auto p = std::make_shared<service::HttpsRequestProcessor>(service::current_settings());
        p->initialize(true, 0, 1);
        p->on_parse_request("/dns-query");
        p->set_post_content_byte(query);
        DnsAnswer a;
        p->on_processor_request({{"content-type", type}}, a.status, a.bytes);
        p->uninitialize();
        return a;
    }
    bridge_test::TestQueue kernel{"kernel"};
};

TEST_F(DnsTest, AnswersFromTheTableAndAsksForUnknownNames) {
    auto& table = service::HttpsDnsManager::instance();
    table.update_dns_ip_data("a.dns-test.example", "1.2.3.4", "");
    table.update_dns_ip_data("six.dns-test.example", "", "2001:db8::1");

    auto a = ask(make_query("A.Dns-Test.example", 1));
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(a.ancount(), 1);
    Bytes expected = make_query("A.Dns-Test.example", 1);
    expected[2] = 0x81;
    expected[3] = 0x80;
    expected[7] = 1;
    expected.insert(expected.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 1, 0x2C, 0, 4, 1, 2, 3, 4});
    EXPECT_EQ(a.bytes, expected);  // the question keeps the query's capitals

    auto six = ask(make_query("six.dns-test.example", 28));
    ASSERT_EQ(six.ancount(), 1);
    EXPECT_EQ(Bytes(six.bytes.end() - 16, six.bytes.end()),
              (Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));

    struct Case {
        const char* name;
        Bytes query;
        int ancount;
    } empty_answers[] = {
        {"AAAA of a name with only IPv4", make_query("a.dns-test.example", 28), 0},
        {"MX of a known name", make_query("a.dns-test.example", 15), 0},
    };
    for (const auto& c : empty_answers) {
        SCOPED_TRACE(c.name);
        auto r = ask(c.query);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.ancount(), c.ancount);
        EXPECT_EQ(r.bytes[3] & 0x0F, 0);  // rcode 0, never a name error
    }
    EXPECT_EQ(kernel.receive(50), "<none>");

    auto unknown = ask(make_query("New.dns-test.example", 1));
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.ancount(), 0);
    auto request = base::util::convert_string_to_ptree(kernel.receive());
    EXPECT_EQ(request.get<std::string>("type", ""), "get_dns_ip");
    EXPECT_EQ(request.get<std::string>("domain", ""), "New.dns-test.example");
    table.update_dns_ip_data("NEW.dns-test.example", "5.6.7.8", "");
    EXPECT_EQ(ask(make_query("new.dns-test.example", 1)).ancount(), 1);

    // An empty address keeps the earlier one.
    table.update_dns_ip_data("six.dns-test.example", "9.9.9.9", "");
    EXPECT_EQ(ask(make_query("six.dns-test.example", 28)).ancount(), 1);
    EXPECT_EQ(ask(make_query("six.dns-test.example", 1)).ancount(), 1);

    auto two = ask(make_query("a.dns-test.example", 1, 2));
    EXPECT_EQ(two.bytes[5], 2);  // QDCOUNT copied, first question answered
    EXPECT_EQ(two.ancount(), 1);
}

TEST_F(DnsTest, UnreadableQueriesAndBadEntries) {
    service::HttpsDnsManager::instance().update_dns_ip_data("bad.dns-test.example", "1.2.3", "");
    Bytes overrun = make_query("x", 1);
    overrun[12] = 40;
    Bytes no_type = make_query("x.example", 1);
    no_type.resize(no_type.size() - 3);
    struct Case {
        const char* name;
        Bytes query;
        std::string type;
        int status;
    } cases[] = {
        {"11 bytes", Bytes(11, 0), "application/dns-message", 400},
        {"no questions", make_query("x.example", 1, 0), "application/dns-message", 400},
        {"label longer than the data", overrun, "application/dns-message", 400},
        {"type and class cut off", no_type, "application/dns-message", 400},
        {"empty body", Bytes(), "application/dns-message", 400},
        {"three-number IPv4 entry", make_query("bad.dns-test.example", 1), "application/dns-message", 500},
        {"content type in capitals", make_query("x.example", 1), "Application/DNS-Message", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ask(c.query, c.type);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST_F(DnsTest, HandlerHeadersForTrustedAndOtherPages) {
    service::HttpsDnsManager::instance().update_dns_ip_data("h.dns-test.example", "1.1.1.1", "");
    Bytes q = make_query("h.dns-test.example", 1);
    std::string body(q.begin(), q.end());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::size_t count;
    } cases[] = {
        {"no origin", {{"Content-Type", "application/dns-message"}}, 5},
        {"foreign origin", {{"Content-Type", "application/dns-message"}, {"Origin", "https://evil.org"}}, 5},
        {"trusted origin", {{"Content-Type", "application/dns-message"}, {"Origin", "https://share.tolmera.com"}}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service::HttpsRequestHandler handler(service::current_settings());
        auto r = handler.handle("POST", "/dns-query", c.headers, body, true, 0, 1);
        EXPECT_EQ(r.status, 200);
        ASSERT_EQ(r.headers.size(), c.count);
        EXPECT_EQ(r.headers[1].second, "application/dns-message");
        EXPECT_EQ(r.headers[2].second, std::to_string(r.body.size()));
        EXPECT_EQ(r.headers[3].first, "Access-Control-Allow-Methods");
    }
}

}  // namespace
