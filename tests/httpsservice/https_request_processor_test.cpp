#include "startupservice/httpsservice/https_request_processor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

TEST(QueryParsing, KeysLowerCasedFirstWinsNothingDecoded) {
    std::map<std::string, std::string> q;
    service::parse_query_string("METHOD=GetVersion&method=OpenSafeBox& uk =7&flag&cb=a b&x=%20y&e=", q);
    EXPECT_EQ(q["method"], "GetVersion");
    EXPECT_EQ(q["uk"], "7");
    EXPECT_EQ(q.count("flag"), 0u);
    EXPECT_EQ(q["cb"], "a");
    EXPECT_EQ(q["x"], "%20y");
    EXPECT_EQ(q.count("e"), 1u);
    EXPECT_EQ(q["e"], "");
}

TEST(OriginCheck, OnlyTheTrustedDomainAndItsSubdomains) {
    struct Case {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://tolmera.com", true},
        {"https://www.tolmera.com/disk/home", true},
        {"HTTP://WWW.TOLMERA.COM:8443/x", true},
        {"https://user@share.tolmera.com/", true},
        {"https://eviltolmera.com", false},
        {"https://tolmera.com.evil.org/", false},
        {"https://evil.org/?r=https://tolmera.com", false},
        {"tolmera.com", false},
        {"", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(service::is_url_tolmera_domain(c.url, "tolmera.com"), c.trusted);
    }
}

TEST(JsonpCallback, OnlyPlainScriptNames) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"cb", true},
        {"jQuery123_456", true},
        {"$.callbacks.x1", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"alert(1);cb", false},
        {"a%28b", false},
        {"cb<script>", false},
        {"a b", false},
        {"a-b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service::is_valid_js_callback(c.name), c.ok);
    }
}

struct DispatchCase {
    const char* name;
    const char* target;
    std::map<std::string, std::string> headers;
    long long interval;
    int status;
    const char* body;
};

const char* const kVersion = "{\"version\":\"8.8.5\",\"error\":0}";
const char* const kInvalid = "{\"info\":\"Invalid request!\"}";
const char* const kFrequency = "{\"info\":\"Frequency Invalid request!\",\"error\":31034}";
const std::map<std::string, std::string> kTrusted = {{"origin", "https://www.tolmera.com"}};

TEST(Dispatch, OriginFrequencyAndCommandNames) {
    const DispatchCase cases[] = {
        {"lower case method", "/pemmet?method=getversion", kTrusted, 1000, 200, kVersion},
        {"upper case key", "/pemmet?METHOD=GetVersion", kTrusted, 1000, 200, kVersion},
        {"first method wins", "/pemmet?method=GetVersion&method=Nope", kTrusted, 1000, 200, kVersion},
        {"encoded name matches nothing", "/pemmet?method=GetVersion%20", kTrusted, 1000, 400, kInvalid},
        {"unknown command", "/pemmet?method=Nope", kTrusted, 1000, 400, kInvalid},
        {"no method", "/pemmet", kTrusted, 1000, 400, kInvalid},
        {"crossdomain.xml without method", "/crossdomain.xml", kTrusted, 1000, 400, kInvalid},
        {"no origin or referer", "/pemmet?method=GetVersion", {}, 1000, 400, kInvalid},
        {"null origin, trusted referer", "/pemmet?method=GetVersion",
         {{"origin", "null"}, {"referer", "https://tolmera.com/page"}}, 1000, 200, kVersion},
        {"foreign origin, trusted referer", "/pemmet?method=GetVersion",
         {{"origin", "https://evil.org"}, {"referer", "https://tolmera.com/page"}}, 1000, 400, kInvalid},
        {"499 ms after the previous one", "/pemmet?method=GetVersion", kTrusted, 499, 400, kFrequency},
        {"500 ms after the previous one", "/pemmet?method=GetVersion", kTrusted, 500, 200, kVersion},
        {"unknown name answered before the repeat rule", "/pemmet?method=Nope", kTrusted, 0, 400, kInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_shared<service::HttpsRequestProcessor>(std::make_shared<service::ServiceSettings>());
        p->initialize(true, c.interval, 1);
        p->on_parse_request(c.target);
        int status = 200;
        std::string body;
        bool xml = false;
        p->on_processor_request(c.headers, status, body, xml);
        p->uninitialize();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(body, c.body);
        EXPECT_FALSE(xml);
    }
}

}  // namespace
