#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <boost/filesystem.hpp>

#include "base/http/http_engine.h"
#include "tests/base_http/http_fixture.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/wait_until.h"

using namespace http_test;

namespace {

testkit::HttpsServer::Options plain_options() {
    testkit::HttpsServer::Options options;
    options.tls = false;
    return options;
}

class HttpEngineTest : public ::testing::Test, public EngineFixtureBase {
protected:
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

struct GetCase {
    const char* name;
    const char* path;
    HttpTaskResult result;
    int status;
    const char* body;  // nullptr: the file's own content
};

TEST_F(HttpEngineTest, GetToMemoryFromNginxReportsResultStatusAndBody) {
    NginxServer nginx;
    nginx.put("hello.txt", "hello world");
    nginx.put("gz/big.txt", std::string(100000, 'z'));
    const GetCase cases[] = {
        {"a static file arrives whole", "/hello.txt", HTTP_TASK_RESULT_SUCCESS, 200, "hello world"},
        {"a missing file is a failure with its status", "/missing.txt", HTTP_TASK_RESULT_FAILED, 404, nullptr},
        {"a redirect is followed", "/moved", HTTP_TASK_RESULT_SUCCESS, 200, "hello world"},
        {"a gzip body is decoded", "/gz/big.txt", HTTP_TASK_RESULT_SUCCESS, 200, nullptr},
    };
    std::vector<std::int32_t> ids;
    for (const auto& c : cases) {
        std::int32_t id = 0;
        ASSERT_EQ(0, engine->download_to_memory(nginx.url(c.path), "", {"Accept-Encoding: gzip"},
                                                recorder->callback(), &id))
            << c.name;
        ids.push_back(id);
    }
    ASSERT_TRUE(recorder->wait_for(4));
    auto outcomes = recorder->outcomes();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        auto it = std::find_if(outcomes.begin(), outcomes.end(), [&](const Outcome& o) { return o.id == ids[i]; });
        ASSERT_NE(it, outcomes.end());
        EXPECT_EQ(cases[i].result, it->result);
        EXPECT_EQ(cases[i].status, it->status);
        if (cases[i].body != nullptr) {
            EXPECT_EQ(cases[i].body, it->body.substr(0, 200));
        }
        if (i == 3) {
            EXPECT_TRUE(std::string(100000, 'z') == it->body);
        }
    }
}

TEST_F(HttpEngineTest, RequestIdsStartAtTwoAndEventsArriveInOrder) {
    NginxServer nginx;
    nginx.put("a.txt", "a");
    std::int32_t first = 0;
    std::int32_t second = 0;
    ASSERT_EQ(0, engine->download_to_memory(nginx.url("/a.txt"), "", {}, recorder->callback(), &first));
    ASSERT_EQ(0, engine->download_to_memory(nginx.url("/a.txt"), "", {}, recorder->callback(), &second));
    EXPECT_EQ(2, first);
    EXPECT_EQ(3, second);
    ASSERT_TRUE(recorder->wait_for(2));
    for (std::int32_t id : {first, second}) {
        std::vector<std::string> mine;
        for (const auto& e : recorder->events()) {
            if (e.substr(e.find(' ') + 1) == std::to_string(id)) {
                mine.push_back(e.substr(0, e.find(' ')));
            }
        }
        ASSERT_GE(mine.size(), 2u);
        EXPECT_EQ("connecting", mine.front());
        EXPECT_EQ("complete", mine.back());
    }
    // Inside the completion the response headers were readable; afterwards they are not.
    EXPECT_EQ("text/plain", recorder->outcomes()[0].content_type);
    std::string value;
    EXPECT_EQ(1, engine->get_response_header(first, "content-type", value));
}

TEST_F(HttpEngineTest, RefusedRequestsLeaveTheIdUntouched) {
    struct Case {
        const char* name;
        const char* url;
        int code;
    } cases[] = {
        {"empty URL", "", 7},
        {"capital scheme", "HTTPS://localhost/", 1},
        {"other scheme", "ftp://localhost/", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t id = -77;
        EXPECT_EQ(c.code, engine->download_to_memory(c.url, "", {}, recorder->callback(), &id));
        EXPECT_EQ(-77, id);
    }
    std::int32_t id = -77;
    EXPECT_EQ(1, engine->async_upload("", 10, "", {}, 0, 0, recorder->callback(), &id));
}

TEST_F(HttpEngineTest, PostFromMemoryAndFormUploadReachTheServer) {
    testkit::HttpsServer server(plain_options());
    std::mutex mutex;
    std::vector<std::string> bodies;
    server.route("POST", "/post", [&](const testkit::HttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.push_back(r.body);
        return testkit::HttpResponse::text(200, "got " + std::to_string(r.body.size()));
    });
    server.start();
    const std::string payload = make_bytes(300000);
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->upload_memory(server.base_url() + "/post", payload, "", {"Content-Type: application/x"},
                                       recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ("got 300000", recorder->outcomes()[0].body);

    // A form upload takes its content block by block from the caller.
    auto callback = recorder->callback();
    auto blocks = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"abc", "defg", "hij"});
    auto next = std::make_shared<std::size_t>(0);
    auto weak_engine = boost::weak_ptr<base::http::HttpEngine>(engine);
    callback.read_block = [blocks, next, weak_engine](std::int32_t, boost::shared_ptr<base::http::HttpMemoryBlock>& block) {
        auto e = weak_engine.lock();
        if (!e || *next >= blocks->size()) {
            return 1;
        }
        return e->transform_string_to_http_memory_block((*blocks)[(*next)++], block);
    };
    ASSERT_EQ(0, engine->async_upload(server.base_url() + "/post", 10, "", {}, 5, 30, callback, &id));
    ASSERT_TRUE(recorder->wait_for(2));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(2u, bodies.size());
    EXPECT_TRUE(payload == bodies[0]);
    EXPECT_NE(std::string::npos, bodies[1].find("abcdefghij"));
    EXPECT_NE(std::string::npos, bodies[1].find("application/octet-stream"));
}

TEST_F(HttpEngineTest, DownloadToFileCommitsOnlyAWholeFile) {
    NginxServer nginx;
    const std::string content = make_bytes(2 * 1024 * 1024);
    nginx.put("file.bin", content);
    testkit::Sandbox sandbox;
    const std::string target = sandbox.file("out.bin");
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_file(nginx.url("/file.bin"), 0, "", {}, target, false, recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(HTTP_TASK_RESULT_SUCCESS, recorder->outcomes()[0].result);
    EXPECT_TRUE(content == testkit::read_file(target));
    EXPECT_FALSE(boost::filesystem::exists(target + ".downloading"));

    // Resume: the first half is already there under the temporary name.
    const std::string resumed = sandbox.file("resumed.bin");
    sandbox.write("resumed.bin.downloading", content.substr(0, 1000000));
    ASSERT_EQ(0, engine->download_to_file(nginx.url("/file.bin"), 1000000, "", {}, resumed, true, recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(2));
    EXPECT_EQ(HTTP_TASK_RESULT_SUCCESS, recorder->outcomes()[1].result);
    EXPECT_EQ(206, recorder->outcomes()[1].status);
    EXPECT_TRUE(content == testkit::read_file(resumed));

    // A failed download never leaves a file under the target name.
    const std::string missing = sandbox.file("missing.bin");
    ASSERT_EQ(0, engine->download_to_file(nginx.url("/nope.bin"), 0, "", {}, missing, true, recorder->callback(), &id));
    ASSERT_TRUE(recorder->wait_for(3));
    EXPECT_EQ(HTTP_TASK_RESULT_FAILED, recorder->outcomes()[2].result);
    EXPECT_FALSE(boost::filesystem::exists(missing));
}

TEST_F(HttpEngineTest, ServerFaultsEndInOneFailedCompletion) {
    testkit::HttpsServer server(plain_options());
    server.route("GET", "/reset", [](const testkit::HttpRequest&) {
        testkit::HttpResponse r = testkit::HttpResponse::text(200, "x");
        r.fault = testkit::HttpResponse::Fault::reset_connection;
        return r;
    });
    server.route("GET", "/truncated", [](const testkit::HttpRequest&) {
        testkit::HttpResponse r = testkit::HttpResponse::text(200, std::string(10000, 'a'));
        r.fault = testkit::HttpResponse::Fault::truncate_body;
        r.truncate_at = 100;
        return r;
    });
    server.route("GET", "/bad-gzip", [](const testkit::HttpRequest&) {
        std::string body = gzip_text(std::string(5000, 'q'));
        body[body.size() / 2] ^= 0x55;
        return testkit::HttpResponse::text(200, body).set_header("Content-Encoding", "gzip");
    });
    server.route("GET", "/503", [](const testkit::HttpRequest&) { return testkit::HttpResponse::text(503, "busy"); });
    struct Case {
        const char* name;
        const char* path;
        int status;
    } cases[] = {
        {"connection reset", "/reset", 0},
        {"truncated body", "/truncated", 200},
        {"corrupt gzip body", "/bad-gzip", 200},
        {"server error", "/503", 503},
    };
    server.start();
    for (const auto& c : cases) {
        std::int32_t id = 0;
        ASSERT_EQ(0, engine->download_to_memory(server.base_url() + c.path, "", {}, recorder->callback(), &id));
    }
    ASSERT_TRUE(recorder->wait_for(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto outcomes = recorder->outcomes();
    ASSERT_EQ(4u, outcomes.size());
    std::sort(outcomes.begin(), outcomes.end(), [](const Outcome& a, const Outcome& b) { return a.id < b.id; });
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome& o = outcomes[i];
        EXPECT_EQ(HTTP_TASK_RESULT_FAILED, o.result);
        if (cases[i].status != 0) {
            EXPECT_EQ(cases[i].status, o.status);
        }
    }
}

TEST_F(HttpEngineTest, CancelGivesOneCancelledCompletion) {
    testkit::HttpsServer server(plain_options());
    std::atomic<bool> release{false};
    server.route("GET", "/stall", [&](const testkit::HttpRequest&) {
        testkit::wait_until([&] { return release.load(); }, std::chrono::seconds(20));
        return testkit::HttpResponse::text(200, "late");
    });
    server.start();
    std::int32_t id = 0;
    ASSERT_EQ(0, engine->download_to_memory(server.base_url() + "/stall", "", {}, recorder->callback(), &id));
    ASSERT_TRUE(testkit::wait_until([&] { return server.request_count() >= 1 || !recorder->events().empty(); }));
    ASSERT_EQ(0, engine->cancel_request(id));
    ASSERT_TRUE(recorder->wait_for(1));
    release = true;
    EXPECT_EQ(HTTP_TASK_RESULT_CANCELLED, recorder->outcomes()[0].result);
    EXPECT_EQ(42, recorder->outcomes()[0].curl);
    EXPECT_EQ(1, engine->cancel_request(id));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1, recorder->completions.load());
}

TEST_F(HttpEngineTest, ManyConcurrentRequestsAllComplete) {
    NginxServer nginx;
    nginx.put("small.txt", "small");
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        std::int32_t id = 0;
        ASSERT_EQ(0, engine->download_to_memory(nginx.url("/small.txt"), "", {}, recorder->callback(), &id));
    }
    ASSERT_TRUE(recorder->wait_for(count, 60));
    for (const auto& o : recorder->outcomes()) {
        EXPECT_EQ("small", o.body) << "result " << o.result << ", curl " << o.curl << ", status " << o.status;
    }
}

}  // namespace
