#include <atomic>
#include <memory>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <nlohmann/json.hpp>

#include "base/http/http_engine.h"
#include "base/kernel_services.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"
#include "quayforge/httpengineadapter/http_request_retry.h"
#include "tests/quayforge_httpadapter/adapter_fixture.h"
#include "tools/testkit/wait_until.h"

namespace adapter_test {
namespace {

using httpengineadapter::HttpEngineAdapter;
using httpengineadapter::HttpRequestRetry;

boost::shared_ptr<HttpEngineAdapter> adapter() {
    return g_object_http_engine_adapter.get();
}

nlohmann::json parsed(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

// Longer than every retry the adapter could still schedule with the tests' short interval.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

TEST_F(AdapterFixture, RequestCarriesIdentityBodyAndCookieAndIsReportedOnce) {
    std::map<std::string, std::string> seen;
    std::mutex seen_mutex;
    route("test/echo", "/aitrans/feedback/add", [&](emulator::EndpointContext& ctx) {
        std::lock_guard<std::mutex> lock(seen_mutex);
        seen["ua"] = ctx.request.header("user-agent");
        seen["type"] = ctx.request.header("content-type");
        seen["cookie"] = ctx.request.header("cookie");
        seen["body"] = ctx.request.body;
        return testkit::HttpResponse::json(200, R"({"errno":0,"echo":"yes"})").set_header("X-Trace", "t1");
    });
    std::int32_t id = 0;
    ASSERT_EQ(adapter()->upload_memory(url("aitrans/feedback/add"), "", "SBOXTKN=abc", &id, &on_request), 0);
    ASSERT_TRUE(Reports::instance().wait_for(id));
    settle();
    const auto reports = Reports::instance().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, id);
    EXPECT_EQ(reports[0].result, 0);
    EXPECT_EQ(reports[0].network_code, 0) << "the third argument is the network code, not the HTTP status";
    EXPECT_EQ(parsed(reports[0].body).value("echo", ""), "yes");
    const auto headers = parsed(reports[0].headers_json);
    EXPECT_EQ(headers.value("x-trace", ""), "t1") << reports[0].headers_json;
    EXPECT_EQ(headers.value("content-type", ""), "application/json");
    std::lock_guard<std::mutex> lock(seen_mutex);
    EXPECT_EQ(seen["ua"], "cumbrel-host-test/1.0");
    EXPECT_EQ(seen["type"], "application/json") << "the feedback upload declares JSON";
    EXPECT_EQ(seen["cookie"], "SBOXTKN=abc");
    EXPECT_EQ(seen["body"], " ") << "an empty body goes out as one space";
}

TEST_F(AdapterFixture, DownloadsReachMemoryAndFile) {
    route("test/data", "/data/blob", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::text(200, "file body bytes");
    });
    std::int32_t memory_id = 0;
    std::int32_t file_id = 0;
    const std::string target = box.write("blob.bin", "");
    ASSERT_EQ(adapter()->download_memory(url("data/blob"), "", &memory_id, &on_request), 0);
    ASSERT_EQ(adapter()->download_file(url("data/blob"), target, "", &file_id, &on_request), 0);
    ASSERT_TRUE(Reports::instance().wait_for(memory_id));
    ASSERT_TRUE(Reports::instance().wait_for(file_id));
    for (const Report& r : Reports::instance().reports()) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.result, 0);
        if (r.id == memory_id) {
            EXPECT_EQ(r.body, "file body bytes");
        }
    }
    EXPECT_EQ(testkit::read_file(target), "file body bytes");
    // A download that fails is reported as a failure and leaves no file behind.
    std::int32_t missing_id = 0;
    ASSERT_EQ(adapter()->download_file("http://127.0.0.1:1/none", box.file("none.bin"), "", &missing_id,
                                       &on_request),
              0);
    ASSERT_TRUE(Reports::instance().wait_for(missing_id));
    for (const Report& r : Reports::instance().reports()) {
        if (r.id == missing_id) {
            EXPECT_EQ(r.result, 1);
            EXPECT_NE(r.network_code, 0);
        }
    }
    EXPECT_FALSE(boost::filesystem::exists(box.file("none.bin")));
    EXPECT_FALSE(boost::filesystem::exists(box.file("none.bin.downloading")));
}

// One row per reply rule: how many attempts the adapter makes with retries switched on.
struct RetryCase {
    const char* name;
    const char* path;  // below the root; listed paths are retried, others never
    int status;
    const char* body;
    std::size_t attempts;
};

TEST_F(AdapterFixture, RetriesOnlyListedEndpointsWithRetryableReplies) {
    store().put("system_limit", "enable_http_request_retry", "1");
    const RetryCase cases[] = {
        {"ok errno 0", "notice/newnum", 200, R"({"errno":0})", 1},
        {"errno 2 retried twice", "api/certuser/get", 200, R"({"errno":2})", 3},
        {"5xx never", "act/api/conf", 503, R"({"errno":2})", 1},
        {"404 not json", "aisearch/user/get", 404, "not json", 3},
        {"errno judged before error_code", "act/v2/bchannel/list", 200, R"({"errno":0,"error_code":2})", 1},
        {"error_code alone", "api/categorylist", 200, R"({"error_code":"31"})", 3},
        {"final error", "rest/2.0/zdx/adx", 200, R"({"errno":-6})", 1},
        {"plain 200 without member", "api/report/user", 200, "hello", 1},
        {"unlisted endpoint", "api/other/thing", 200, R"({"errno":2})", 1},
    };
    std::map<int, const RetryCase*> by_id;
    for (const RetryCase& c : cases) {
        const std::string name = std::string("retry/") + c.name;
        const int status = c.status;
        const std::string body = c.body;
        auto attempt = std::make_shared<std::atomic<int>>(0);
        route(name, "/" + std::string(c.path), [status, body, attempt](emulator::EndpointContext&) {
            const int n = ++*attempt;
            return testkit::HttpResponse::json(status, body).set_header("X-Attempt-" + std::to_string(n), "seen");
        });
        std::int32_t id = 0;
        ASSERT_EQ(adapter()->download_memory(url(c.path), "", &id, &on_request), 0) << c.name;
        by_id[id] = &c;
    }
    for (const auto& entry : by_id) ASSERT_TRUE(Reports::instance().wait_for(entry.first)) << entry.second->name;
    settle();
    for (const auto& entry : by_id) {
        const RetryCase& c = *entry.second;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calls(std::string("retry/") + c.name), c.attempts);
        EXPECT_EQ(Reports::instance().count_for(entry.first), 1u) << "exactly one report per request";
        for (const Report& r : Reports::instance().reports()) {
            if (r.id != entry.first) continue;
            EXPECT_EQ(r.body, c.body);
            // The host hears the union of every attempt's headers.
            const auto headers = parsed(r.headers_json);
            for (std::size_t n = 1; n <= c.attempts; ++n) {
                EXPECT_EQ(headers.value("x-attempt-" + std::to_string(n), ""), "seen") << r.headers_json;
            }
        }
    }
}

TEST_F(AdapterFixture, RetryIsOffByDefaultAndNeverForCancelledTransfers) {
    route("retry/off", "/notice/newnum", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::json(200, R"({"errno":2})");
    });
    std::int32_t id = 0;
    ASSERT_EQ(adapter()->download_memory(url("notice/newnum"), "", &id, &on_request), 0);
    ASSERT_TRUE(Reports::instance().wait_for(id));
    settle();
    EXPECT_EQ(calls("retry/off"), 1u);

    // With retries on, a listed request cancelled by the engine is reported as cancelled, once.
    store().put("system_limit", "enable_http_request_retry", "1");
    auto entered = std::make_shared<std::atomic<bool>>(false);
    route("retry/slow", "/api/categorylist", [entered](emulator::EndpointContext&) {
        *entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return testkit::HttpResponse::json(200, R"({"errno":2})");
    });
    std::int32_t slow = 0;
    ASSERT_EQ(adapter()->download_memory(url("api/categorylist"), "", &slow, &on_request), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return entered->load(); }));
    ASSERT_EQ(utility::get_http_engine()->cancel_request(slow), 0);
    ASSERT_TRUE(Reports::instance().wait_for(slow));
    settle();
    EXPECT_EQ(Reports::instance().count_for(slow), 1u);
    for (const Report& r : Reports::instance().reports()) {
        if (r.id == slow) {
            EXPECT_EQ(r.result, 2);
        }
    }
    EXPECT_LE(calls("retry/slow"), 1u);
}

TEST_F(AdapterFixture, NoServiceRootMeansNoRetries) {
    store().put("system_limit", "enable_http_request_retry", "1");
    store().erase("url", "cumbrel_https_root_path");
    store().erase("url", "zdx_thumbnail_root_path");
    store().erase("url", "zdx_root_path_https");
    g_object_http_engine_adapter.uninitialize();
    ASSERT_EQ(g_object_http_engine_adapter.initialize(), 0);
    route("rootless", "/notice/newnum", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::json(200, R"({"errno":2})");
    });
    std::int32_t id = 0;
    ASSERT_EQ(adapter()->download_memory(url("notice/newnum"), "", &id, &on_request), 0);
    ASSERT_TRUE(Reports::instance().wait_for(id));
    settle();
    EXPECT_EQ(calls("rootless"), 1u) << "a bare path must not match every host";
}

TEST_F(AdapterFixture, ShutdownCancelsInFlightAndPendingRetriesSilently) {
    store().put("system_limit", "enable_http_request_retry", "1");
    HttpEngineAdapter::set_retry_interval(400);
    g_object_http_engine_adapter.uninitialize();
    ASSERT_EQ(g_object_http_engine_adapter.initialize(), 0);
    std::atomic<int> slow_calls{0};
    route("shutdown/slow", "/data/slow", [&](emulator::EndpointContext&) {
        ++slow_calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return testkit::HttpResponse::text(200, "late");
    });
    route("shutdown/retry", "/notice/newnum", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::json(200, R"({"errno":2})");
    });
    std::int32_t slow = 0;
    std::int32_t retried = 0;
    ASSERT_EQ(adapter()->download_memory(url("data/slow"), "", &slow, &on_request), 0);
    ASSERT_EQ(adapter()->download_memory(url("notice/newnum"), "", &retried, &on_request), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return slow_calls.load() == 1 && calls("shutdown/retry") == 1; }));
    g_object_http_engine_adapter.uninitialize();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(Reports::instance().reports().empty());
    EXPECT_EQ(calls("shutdown/retry"), 1u) << "a retry pending at shutdown is not sent";
}

TEST_F(AdapterFixture, ProbeAnswersFromTheFinalHeaderBlock) {
    const std::string megabyte(1048576, 'v');
    route("probe/mp4", "/video/a.mp4", [&](emulator::EndpointContext&) {
        return testkit::HttpResponse::text(200, megabyte, "video/mp4");
    });
    route("probe/m3u8", "/video/b", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::text(200, "#EXTM3U\n", "application/x-m3u8");
    });
    route("probe/partial", "/video/part", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::text(206, "abcdef", "video/mp4");
    });
    route("probe/moved", "/video/moved", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::text(301, "moved", "text/html").set_header("Location", "/video/a.mp4");
    });
    route("probe/empty", "/video/empty", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::text(200, "", "video/mp4");
    });
    struct ProbeCase {
        const char* path;
        int status;
        std::int64_t length;
        const char* type;
    };
    const ProbeCase cases[] = {
        {"video/a.mp4", 0, 1048576, ".mp4"},
        {"video/b", 0, 8, ".m3u8"},
        {"video/part", 2, 6, ".mp4"},
        {"video/moved", 0, 1048576, ".mp4"},
    };
    std::map<int, const ProbeCase*> by_id;
    for (const ProbeCase& c : cases) {
        std::int32_t id = 0;
        ASSERT_EQ(adapter()->get_http_file_info(url(c.path), "", &id, &on_file_info), 0);
        by_id[id] = &c;
    }
    std::int32_t empty = 0;
    ASSERT_EQ(adapter()->get_http_file_info(url("video/empty"), "", &empty, &on_file_info), 0);
    for (const auto& entry : by_id) ASSERT_TRUE(Reports::instance().wait_for_info(entry.first)) << entry.second->path;
    ASSERT_TRUE(testkit::wait_until([&] { return calls("probe/empty") == 1; }));
    settle();
    for (const FileInfo& info : Reports::instance().infos()) {
        ASSERT_TRUE(by_id.count(info.id)) << "no answer for a zero length";
        const ProbeCase& c = *by_id[info.id];
        SCOPED_TRACE(c.path);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.video_type, c.type);
        EXPECT_EQ(Reports::instance().count_for(info.id), 1u);
        EXPECT_FALSE(parsed(info.headers_json).value("content-type", "").empty()) << info.headers_json;
    }
    EXPECT_EQ(Reports::instance().infos().size(), by_id.size());
    EXPECT_EQ(calls("probe/moved"), 1u);
}

class FixedDevices : public base::kernel::DeviceService {
public:
    BrowserCode generate_device_id(std::string& out) override { return get_device_id(out); }
    BrowserCode get_device_id(std::string& out) override {
        out = "DEVICE-42";
        return 0;
    }
};

TEST_F(AdapterFixture, ReportUploadsCarryTheDeviceId) {
    std::string target;
    std::mutex mutex;
    route("report/user", "/api/report/user", [&](emulator::EndpointContext& ctx) {
        std::lock_guard<std::mutex> lock(mutex);
        target = ctx.request.target;
        return testkit::HttpResponse::json(200, R"({"errno":0})");
    });
    base::kernel::set_device_manager(boost::make_shared<FixedDevices>());
    std::int32_t id = 0;
    ASSERT_EQ(adapter()->upload_memory(url("api/report/user?type=1"), "{}", "", &id, &on_request), 0);
    ASSERT_TRUE(Reports::instance().wait_for(id));
    base::kernel::set_device_manager(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(target, "/api/report/user?type=1&deviceid=DEVICE-42");
}

TEST_F(AdapterFixture, AFailedReissueIsReportedOnceWithAnEmptyBody) {
    store().put("system_limit", "enable_http_request_retry", "1");
    route("reissue/fail", "/notice/newnum", [](emulator::EndpointContext&) {
        return testkit::HttpResponse::json(200, R"({"errno":2})").set_header("X-First", "1");
    });
    HttpEngineAdapter::set_retry_interval(500);
    g_object_http_engine_adapter.uninitialize();
    ASSERT_EQ(g_object_http_engine_adapter.initialize(), 0);
    std::int32_t id = 0;
    ASSERT_EQ(adapter()->download_memory(url("notice/newnum"), "", &id, &on_request), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return calls("reissue/fail") == 1; }));
    // The URL table goes away before the retry is due: the next attempt cannot be made.
    weburl::weburlmanager_uninitialize();
    ASSERT_TRUE(Reports::instance().wait_for(id));
    settle();
    const auto reports = Reports::instance().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, 1);
    EXPECT_EQ(reports[0].body, "");
    EXPECT_EQ(parsed(reports[0].headers_json).value("x-first", ""), "1");
    EXPECT_EQ(calls("reissue/fail"), 1u);
}

TEST_F(AdapterFixture, RefusalsRegisterNothing) {
    std::int32_t id = -5;
    auto a = adapter();
    EXPECT_EQ(a->upload_memory("", "x", "", &id, &on_request), 7);
    EXPECT_EQ(a->upload_memory(url("x"), "x", "", nullptr, &on_request), 7);
    EXPECT_EQ(a->upload_memory(url("x"), "x", "", &id, nullptr), 7);
    EXPECT_EQ(a->download_memory("", "", &id, &on_request), 7);
    EXPECT_EQ(a->download_file(url("x"), "", "", &id, &on_request), 7);
    EXPECT_EQ(a->download_file(url("x"), box.file("f"), "", &id, nullptr), 7);
    EXPECT_EQ(a->get_http_file_info(url("x"), "", nullptr, &on_file_info), 7);
    EXPECT_EQ(a->get_http_file_info(url("x"), "", &id, nullptr), 7);
    EXPECT_EQ(id, -5);
    // Without a user agent the request cannot carry the client's identity.
    weburl::weburlmanager_uninitialize();
    EXPECT_EQ(a->download_memory(url("x"), "", &id, &on_request), 1);
    EXPECT_EQ(a->get_http_file_info(url("x"), "", &id, &on_file_info), 1);
    EXPECT_EQ(id, -5);
}

TEST(HttpRequestRetryRule, StatusAndErrorCodeDecide) {
    struct Case {
        std::int64_t code;
        int status;
        bool retry;
    };
    const Case cases[] = {{2, 200, true},      {99999, 404, true},   {99999, 500, false}, {2, 503, false},
                          {-6, 200, false},    {31045, 200, false},  {90003, 200, false}, {100000, 200, false},
                          {99999, 200, true},  {31046, 200, true},   {-7, 200, true},     {2, 499, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.status));
        EXPECT_EQ(HttpRequestRetry::is_need_retry(c.code, c.status), c.retry);
    }
    EXPECT_EQ(httpengineadapter::get_video_type("application/x-m3u8"), ".m3u8");
    EXPECT_EQ(httpengineadapter::get_video_type("application/X-M3U8"), ".mp4") << "the match is case-sensitive";
}

TEST(HeadersJson, NamesWithDotsNestAndAnEmptySetGivesNoText) {
    std::string out = "kept";
    EXPECT_EQ(HttpEngineAdapter::convert_headers_to_json({}, out), 0);
    EXPECT_EQ(out, "kept");
    ASSERT_EQ(HttpEngineAdapter::convert_headers_to_json({{"a.b", "1"}, {"c", "2"}}, out), 0);
    const auto tree = parsed(out);
    EXPECT_EQ(tree["a"].value("b", ""), "1") << out;
    EXPECT_EQ(tree.value("c", ""), "2");
}

}  // namespace
}  // namespace adapter_test
