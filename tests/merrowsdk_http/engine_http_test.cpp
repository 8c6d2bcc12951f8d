// The engine's own HTTP engine as the logic centre makes it: completion hooks before the
// request's callback, exactly "gzip" unpacked, and a download that leaves its target alone
// until it has every byte.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "base/http/http_engine.h"
#include "merrowsdk/utility/utility.h"
#include "tests/base_http/http_fixture.h"
#include "tests/merrowsdk_http/engine_host.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

class EngineHttp : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string zipped = http_test::gzip_text("unpacked text");
        server.route("GET", "/gzip", [zipped](const testkit::HttpRequest&) {
            return testkit::HttpResponse::text(200, zipped).set_header("Content-Encoding", "gzip");
        });
        server.route("GET", "/gzip-capitals", [zipped](const testkit::HttpRequest&) {
            return testkit::HttpResponse::text(200, zipped).set_header("Content-Encoding", "GZIP");
        });
        server.route("GET", "/gzip-twice", [zipped](const testkit::HttpRequest&) {
            return testkit::HttpResponse::text(200, zipped).set_header("Content-Encoding", "gzip, identity");
        });
        server.route("GET", "/file", [this](const testkit::HttpRequest&) {
            return testkit::HttpResponse::text(200, file_body);
        });
        server.route("GET", "/broken", [](const testkit::HttpRequest&) {
            testkit::HttpResponse r = testkit::HttpResponse::text(200, std::string(100000, 'b'));
            r.fault = testkit::HttpResponse::Fault::truncate_body;
            r.truncate_at = 5000;
            return r;
        });
        server.start();
        merrow_http_test::trust_ca(server.certificates().ca_cert);
        ASSERT_EQ(host.start(), 0);
        engine = utility::engine::get_http_engine();
        ASSERT_TRUE(engine);
    }
    void TearDown() override {
        engine.reset();
        host.stop();
    }

    testkit::HttpsServer server;
    merrow_test::RecordingHost host;
    boost::shared_ptr<base::http::HttpEngine> engine;
    std::string file_body = std::string(3 * 1024 * 1024, 'f');
};

TEST_F(EngineHttp, HooksRunBeforeTheCallbackAndTheFirstRegistrationStays) {
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(what);
    };
    engine->http_complete_register("order_probe", [&](std::int32_t status, std::int32_t, const std::string& url) {
        note("hook " + std::to_string(status) + (url == server.base_url() + "/gzip" ? " url" : " other"));
        return 0;
    });
    engine->http_complete_register("order_probe", [&](std::int32_t, std::int32_t, const std::string&) {
        note("second hook");
        return 0;
    });
    std::atomic<bool> done{false};
    base::http::HttpTaskCallback callback;
    callback.complete_with_text = [&](std::int32_t, HttpTaskResult, std::int32_t, std::int32_t, std::int32_t,
                                      const std::string&) {
        note("callback");
        done = true;
        return 0;
    };
    std::int32_t id = 0;
    ASSERT_EQ(engine->download_to_memory(server.base_url() + "/gzip", "", {}, callback, &id), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return done.load(); }));
    engine->http_complete_unregister("order_probe");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"hook 200 url", "callback"}));
}

TEST_F(EngineHttp, OnlyExactlyGzipIsUnpacked) {
    const std::string zipped = http_test::gzip_text("unpacked text");
    struct Row {
        const char* name;
        const char* path;
        std::string body;
    } rows[] = {
        {"\"gzip\" is unpacked", "/gzip", "unpacked text"},
        {"capitals are passed on", "/gzip-capitals", zipped},
        {"two encodings are passed on", "/gzip-twice", zipped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto recorder = std::make_shared<http_test::Recorder>();
        std::int32_t id = 0;
        ASSERT_EQ(engine->download_to_memory(server.base_url() + row.path, "", {}, recorder->callback(), &id), 0);
        ASSERT_TRUE(recorder->wait_for(1));
        EXPECT_EQ(recorder->outcomes()[0].result, HTTP_TASK_RESULT_SUCCESS);
        EXPECT_TRUE(recorder->outcomes()[0].body == row.body);
    }
}

TEST_F(EngineHttp, ADownloadReplacesItsTargetOnlyWhenWhole) {
    testkit::Sandbox box("merrowsdk_download");
    const std::string target = box.write("archive.zip", "the old archive");
    auto download = [&](const std::string& path) {
        auto recorder = std::make_shared<http_test::Recorder>();
        std::int32_t id = 0;
        EXPECT_EQ(engine->download_to_file(server.base_url() + path, 0, "", {}, target, false, recorder->callback(),
                                           &id),
                  0);
        EXPECT_TRUE(recorder->wait_for(1));
        return recorder->outcomes().empty() ? HTTP_TASK_RESULT_CANCELLED : recorder->outcomes()[0].result;
    };
    EXPECT_EQ(download("/broken"), HTTP_TASK_RESULT_FAILED);
    EXPECT_EQ(testkit::read_file(target), "the old archive");
    EXPECT_FALSE(boost::filesystem::exists(target + ".downloading")) << "the partial file is removed";

    EXPECT_EQ(download("/file"), HTTP_TASK_RESULT_SUCCESS);
    EXPECT_TRUE(testkit::read_file(target) == file_body) << "every gathered byte reached the file";
    EXPECT_FALSE(boost::filesystem::exists(target + ".downloading"));
}

}  // namespace
