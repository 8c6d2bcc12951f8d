// Server paths turned into file ids (from the cache while it is valid, else the server) and
// into metas (always the server), answered to the host's plain callbacks as JSON text.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "quayforge/core/quayforge.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_filelist/emulated_manager_fixture.h"
#include "tests/quayforge_filelist/test_cache_stores.h"

namespace filelist_test {
namespace {

// The host's answers, kept process-wide since the callbacks are plain functions.
struct PathAnswer {
    long long cookie = 0;
    int error = -1;
    std::string json;
};

class PathAnswers {
public:
    static PathAnswers& instance() {
        static PathAnswers answers;
        return answers;
    }
    static void fsid(int error, const char* json) { instance().keep(0, error, json); }
    static void meta(std::int64_t cookie, int error, const char* json) { instance().keep(cookie, error, json); }
    // Waits for the next answer; fails the test after the deadline.
    PathAnswer next() {
        std::unique_lock<std::mutex> lock(_mutex);
        EXPECT_TRUE(_arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !_answers.empty(); }));
        if (_answers.empty()) return PathAnswer();
        PathAnswer answer = _answers.front();
        _answers.erase(_answers.begin());
        return answer;
    }
    size_t waiting() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _answers.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _answers.clear();
    }

private:
    void keep(long long cookie, int error, const char* json) {
        std::lock_guard<std::mutex> lock(_mutex);
        _answers.push_back(PathAnswer{cookie, error, json != nullptr ? json : "<null>"});
        _arrived.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::vector<PathAnswer> _answers;
};

nlohmann::json parsed(const std::string& json) { return nlohmann::json::parse(json, nullptr, false); }

class PathQueryTest : public EmulatedManagerTest {
protected:
    void SetUp() override {
        EmulatedManagerTest::SetUp();
        PathAnswers::instance().clear();
        ASSERT_EQ(service.put_file("1001", "0", "/q/a.txt", "abc"), 0);
        admin("put", {{"uk", "1001"}, {"path", "/q/dir"}, {"isdir", true}});
    }
    void TearDown() override {
        filelist::set_personal_filelistmanager(nullptr);
        EmulatedManagerTest::TearDown();
    }
    // The answer of the next host callback, once the clock has let retries happen.
    PathAnswer answer() {
        EXPECT_TRUE(settle([] { return PathAnswers::instance().waiting() > 0; }));
        return PathAnswers::instance().next();
    }
};

TEST_F(PathQueryTest, FileIdsComeFromAValidCacheWithoutAsking) {
    fill({make_item("/q/a.txt", false, 11)});
    manager->mark_synchronized(kFileSpacePersonal);
    ASSERT_EQ(manager->server_path_query_fsid(R"(["/q/a.txt","/q/none","plain"])", &PathAnswers::fsid), 0);
    const PathAnswer got = answer();
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(parsed(got.json), parsed(R"({"array_fsid":[{"fid":"11","server_path":"/q/a.txt"},
                                                         {"fid":"0","server_path":"/q/none"}]})"))
        << got.json;
    EXPECT_TRUE(calls("api/filemetas").empty());
    EXPECT_EQ(manager->pending_queries(), 0u);
}

TEST_F(PathQueryTest, FileIdsComeFromTheServerWhileTheCacheIsNotValid) {
    fill({make_item("/q/a.txt", false, 11)});
    ASSERT_EQ(manager->server_path_query_fsid(R"(["/q/a.txt","/q/none"])", &PathAnswers::fsid), 0);
    const PathAnswer got = answer();
    EXPECT_EQ(got.error, 0);
    const auto document = parsed(got.json);
    ASSERT_EQ(document["array_fsid"].size(), 1u) << got.json;
    EXPECT_EQ(document["array_fsid"][0]["server_path"], "/q/a.txt");
    EXPECT_NE(document["array_fsid"][0]["fid"], "11") << "the service's id, not the cache's";
    EXPECT_NE(document["array_fsid"][0]["fid"], "0");
    EXPECT_EQ(calls("api/filemetas").size(), 1u);
}

TEST_F(PathQueryTest, MetasComeFromTheServerUnderTheCookieWrittenOut) {
    long long cookie = 0;
    ASSERT_EQ(manager->get_file_meta_by_paths(&cookie, R"(["/q/a.txt","/q/dir","/q/none"])", &PathAnswers::meta), 0);
    EXPECT_GT(cookie, 0);
    const PathAnswer got = answer();
    EXPECT_EQ(got.cookie, cookie);
    EXPECT_EQ(got.error, 0);
    const auto document = parsed(got.json);
    ASSERT_EQ(document["array_meta"].size(), 2u) << got.json;
    EXPECT_EQ(document["array_meta"][0], (nlohmann::json{{"fid", document["array_meta"][0]["fid"]},
                                                         {"server_path", "/q/a.txt"},
                                                         {"md5", "900150983cd24fb0d6963f7d28e17f72"},
                                                         {"is_dir", "false"},
                                                         {"size", "3"}}));
    EXPECT_EQ(document["array_meta"][1]["is_dir"], "true");
    EXPECT_EQ(manager->pending_queries(), 0u);
}

TEST_F(PathQueryTest, FailuresStillAnswerWithAnEmptyList) {
    const struct {
        const char* rule;
        nlohmann::json fault;
        int error;
    } cases[] = {
        {"a service error", {{"endpoint", "api/filemetas"}, {"status", 500}, {"errno", 31066}}, 31066},
        {"an element lacking its keys", {{"endpoint", "api/filemetas"}, {"body", R"({"errno":0,"info":[{"errno":0,"path":"/q/a.txt","size":"big"}]})"}}, 99998},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        service.faults().clear();
        fault(c.fault);
        ASSERT_EQ(manager->server_path_query_fsid(R"(["/q/a.txt"])", &PathAnswers::fsid), 0);
        PathAnswer got = answer();
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.json, "{\"array_fsid\":\"\"}\n");
        long long cookie = 0;
        ASSERT_EQ(manager->get_file_meta_by_paths(&cookie, R"(["/q/a.txt"])", &PathAnswers::meta), 0);
        got = answer();
        EXPECT_EQ(got.cookie, cookie);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.json, "{\"array_meta\":\"\"}\n");
        EXPECT_EQ(manager->pending_queries(), 0u);
    }
}

TEST_F(PathQueryTest, BadInputIsRefusedWithoutAnAnswer) {
    long long cookie = -4;
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"[]", 1}, {"not json", 1}, {R"(["plain","no-slash"])", 1}, {R"({"a":{"b":"/q/a.txt"}})", 1},
        {"\"/q/a.txt\"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(manager->server_path_query_fsid(c.text, &PathAnswers::fsid), c.code);
        EXPECT_EQ(manager->get_file_meta_by_paths(&cookie, c.text, &PathAnswers::meta), c.code);
    }
    EXPECT_EQ(manager->server_path_query_fsid(nullptr, &PathAnswers::fsid), 2);
    EXPECT_EQ(manager->server_path_query_fsid("[\"/q/a.txt\"]", nullptr), 2);
    EXPECT_EQ(manager->get_file_meta_by_paths(nullptr, "[\"/q/a.txt\"]", &PathAnswers::meta), 7);
    EXPECT_EQ(manager->get_file_meta_by_paths(&cookie, nullptr, &PathAnswers::meta), 2);
    EXPECT_EQ(manager->get_file_meta_by_paths(&cookie, "[\"/q/a.txt\"]", nullptr), 2);
    EXPECT_EQ(cookie, -4);
    EXPECT_EQ(PathAnswers::instance().waiting(), 0u);
    EXPECT_TRUE(calls("api/filemetas").empty());
    std::vector<std::string> paths{"/q/a.txt"};
    EXPECT_EQ(manager->is_local_cache_exist(nullptr, paths, [](long long, BrowserCode, const boost::property_tree::ptree&) {}), 7);
    EXPECT_EQ(manager->is_local_cache_exist(&cookie, {}, [](long long, BrowserCode, const boost::property_tree::ptree&) {}), 7);
    EXPECT_EQ(manager->is_local_cache_exist(&cookie, paths, filelist::ExistFunction()), 7);
}

TEST_F(PathQueryTest, AQueryThatCannotStartIsAnsweredAtOnce) {
    // Without the URL table the metas request cannot start.
    weburl::weburlmanager_uninitialize();
    ASSERT_EQ(manager->server_path_query_fsid(R"(["/q/a.txt"])", &PathAnswers::fsid), 0);
    ASSERT_EQ(PathAnswers::instance().waiting(), 1u) << "answered before the entry returned";
    const PathAnswer got = PathAnswers::instance().next();
    EXPECT_EQ(got.error, 1);
    EXPECT_EQ(got.json, "");
    long long cookie = -4;
    EXPECT_EQ(manager->get_file_meta_by_paths(&cookie, R"(["/q/a.txt"])", &PathAnswers::meta), 1);
    EXPECT_EQ(cookie, -4);
    EXPECT_EQ(PathAnswers::instance().waiting(), 0u) << "the meta query reports by its code alone";
    EXPECT_EQ(manager->pending_queries(), 0u);
}

TEST_F(PathQueryTest, LogoutDropsPendingQueriesWithoutAnAnswer) {
    fault({{"endpoint", "api/filemetas"}, {"delay_ms", 300}});
    long long cookie = 0;
    ASSERT_EQ(manager->get_file_meta_by_paths(&cookie, R"(["/q/a.txt"])", &PathAnswers::meta), 0);
    ASSERT_EQ(manager->server_path_query_fsid(R"(["/q/a.txt"])", &PathAnswers::fsid), 0);
    EXPECT_EQ(manager->pending_queries(), 2u);
    manager->clear_internal_state();
    EXPECT_EQ(manager->pending_queries(), 0u);
    // Once both requests have let go of the manager, nothing has reached the host.
    EXPECT_TRUE(settle([&] { return manager.use_count() <= 2; }));
    EXPECT_EQ(PathAnswers::instance().waiting(), 0u);
}

TEST_F(PathQueryTest, TheExportsAnswerThePersonalListsCodes) {
    int64_t cookie = -4;
    EXPECT_EQ(quayforge_server_path_query_fsid(R"(["/q/a.txt"])", &PathAnswers::fsid), 7) << "no list registered";
    EXPECT_EQ(quayforge_get_file_meta_by_paths(&cookie, R"(["/q/a.txt"])", &PathAnswers::meta), 7);
    filelist::set_personal_filelistmanager(manager);
    EXPECT_EQ(quayforge_server_path_query_fsid("[]", &PathAnswers::fsid), 1);
    EXPECT_EQ(quayforge_get_file_meta_by_paths(&cookie, "not json", &PathAnswers::meta), 1);
    EXPECT_EQ(quayforge_server_path_query_fsid(R"(["/q/a.txt"])", nullptr), 7);
    EXPECT_EQ(quayforge_get_file_meta_by_paths(nullptr, R"(["/q/a.txt"])", &PathAnswers::meta), 7);
    EXPECT_EQ(cookie, -4);
    ASSERT_EQ(quayforge_server_path_query_fsid(R"(["/q/a.txt"])", &PathAnswers::fsid), 0);
    EXPECT_EQ(parsed(answer().json)["array_fsid"][0]["server_path"], "/q/a.txt");
    ASSERT_EQ(quayforge_get_file_meta_by_paths(&cookie, R"(["/q/dir"])", &PathAnswers::meta), 0);
    const PathAnswer got = answer();
    EXPECT_EQ(got.cookie, cookie);
    EXPECT_EQ(parsed(got.json)["array_meta"][0]["is_dir"], "true");
}

}  // namespace
}  // namespace filelist_test
