#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "quayforge/core/quayforge.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"
#include "tests/quayforge_httpadapter/adapter_fixture.h"

namespace adapter_test {
namespace {

// Every export with every argument in place, and one null at a time.
struct ExportCall {
    const char* name;
    std::function<int(const char* url, const char* second, const char* cookie, int* id, bool callback)> call;
    bool has_second;
};

std::vector<ExportCall> export_calls() {
    return {
        {"upload_memory",
         [](const char* u, const char* s, const char* c, int* id, bool cb) {
             return quayforge_http_upload_memory(u, s, c, id, cb ? &on_request : nullptr);
         },
         true},
        {"download_memory",
         [](const char* u, const char*, const char* c, int* id, bool cb) {
             return quayforge_http_download_memory(u, c, id, cb ? &on_request : nullptr);
         },
         false},
        {"download_file",
         [](const char* u, const char* s, const char* c, int* id, bool cb) {
             return quayforge_http_download_file(u, s, c, id, cb ? &on_request : nullptr);
         },
         true},
        {"file_info",
         [](const char* u, const char*, const char* c, int* id, bool cb) {
             return quayforge_get_http_download_file_info(u, c, id, cb ? &on_file_info : nullptr);
         },
         false},
    };
}

TEST(HostHttpExports, NullArgumentsAndAMissingAdapter) {
    int id = -1;
    for (const ExportCall& e : export_calls()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.call(nullptr, "/tmp/x", "{}", &id, true), 7);
        if (e.has_second) {
            EXPECT_EQ(e.call("http://127.0.0.1:1/", nullptr, "{}", &id, true), 7);
        }
        EXPECT_EQ(e.call("http://127.0.0.1:1/", "/tmp/x", nullptr, &id, true), 7);
        EXPECT_EQ(e.call("http://127.0.0.1:1/", "/tmp/x", "{}", nullptr, true), 7);
        EXPECT_EQ(e.call("http://127.0.0.1:1/", "/tmp/x", "{}", &id, false), 7);
        // All in place, but the kernel's adapter is not running.
        EXPECT_EQ(e.call("http://127.0.0.1:1/", "/tmp/x", "{}", &id, true), 5);
    }
    EXPECT_EQ(id, -1);
}

TEST_F(AdapterFixture, ExportsSendTheHostsCookiesAndCheckTheirText) {
    std::string cookie_seen;
    std::mutex mutex;
    route("exports/echo", "/host/echo", [&](emulator::EndpointContext& ctx) {
        std::lock_guard<std::mutex> lock(mutex);
        cookie_seen = ctx.request.header("cookie");
        return testkit::HttpResponse::json(200, R"({"errno":0})");
    });
    int id = 0;
    ASSERT_EQ(quayforge_http_download_memory(url("host/echo").c_str(), R"({"cookies":["SBOXTKN=1","sandbox_scene_uid=2"]})", &id,
                                             &on_request),
              0);
    ASSERT_TRUE(Reports::instance().wait_for(id));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_NE(cookie_seen.find("SBOXTKN=1"), std::string::npos) << cookie_seen;
        // The storage cookie is bound to the storage hosts, and this one is not among them.
        EXPECT_EQ(cookie_seen.find("sandbox_scene_uid"), std::string::npos) << cookie_seen;
    }
    // Unreadable or empty cookie texts still send the request, without cookies.
    for (const char* cookies : {"", "not json", R"({"other":1})"}) {
        SCOPED_TRACE(cookies);
        int again = 0;
        ASSERT_EQ(quayforge_http_download_memory(url("host/echo").c_str(), cookies, &again, &on_request), 0);
        ASSERT_TRUE(Reports::instance().wait_for(again));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(cookie_seen, "");
    }
    // Empty and oversized texts are answered, never crash.
    int refused = -1;
    EXPECT_EQ(quayforge_http_upload_memory("", "", "", &refused, &on_request), 7);
    EXPECT_EQ(quayforge_http_download_file(url("host/echo").c_str(), "", "{}", &refused, &on_request), 7);
    EXPECT_EQ(refused, -1);
    const std::string huge_body(4 << 20, 'b');
    const std::string huge_cookie = R"({"cookies":[")" + std::string(1 << 20, 'c') + R"("]})";
    int big = 0;
    ASSERT_EQ(quayforge_http_upload_memory(url("host/echo").c_str(), huge_body.c_str(), huge_cookie.c_str(), &big,
                                           &on_request),
              0);
    ASSERT_TRUE(Reports::instance().wait_for(big));
}

}  // namespace
}  // namespace adapter_test
