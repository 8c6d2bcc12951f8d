// Folder listings of the manager base: cache answers, server answers, retries, time-outs.
#include <gtest/gtest.h>

#include <future>

#include "base/timer/manual_clock.h"
#include "tests/quayforge_filelist/manager_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

class ListingTest : public ManagerFixture {
protected:
    void fill_folder(const std::string& folder, int folders, int files) {
        FileItems items;
        for (int i = 0; i < folders; ++i) items.push_back(make_item(folder + "/d" + std::to_string(i), true, 100 + i));
        for (int i = 0; i < files; ++i) {
            items.push_back(make_item(folder + "/f" + std::to_string(i) + ".txt", false, 200 + i, i, 1000 + i));
        }
        fill(items);
    }
    long long list(const std::string& path, int start, int count, int sort = 0, bool descending = false) {
        long long cookie = 0;
        EXPECT_EQ(manager->fetch_file_list(path, start, count, sort, descending, &cookie, &HostAnswers::callback), 0);
        return cookie;
    }
    // A server that records what it was asked and answers later, through answer().
    struct Asked {
        std::string path;
        int start = 0;
        int count = 0;
        int sort = 0;
        bool descending = false;
        long long cookie = 0;
    };
    void record_server() {
        manager->server_list = [this](TestManager&, const std::string& path, int start, int count, int sort,
                                      bool descending, long long cookie, boost::shared_ptr<base::BaseProcessor>&) {
            std::lock_guard<std::mutex> lock(asked_mutex);
            asked.push_back({path, start, count, sort, descending, cookie});
            return 0;
        };
    }
    void answer(long long cookie, int error, const FileItems& items, const std::string& message = "") {
        boost::property_tree::ptree reply;
        boost::property_tree::ptree list;
        for (const auto& item : items) list.push_back(std::make_pair("file", item));
        reply.add_child("filelist", list);
        reply.put("update_cache", true);
        reply.put("errormsg", message);
        reply.put("http_engine_date", "Fri, 18 Dec 2026 01:00:00 GMT");
        manager->on_file_list_return(cookie, error, reply);
    }
    size_t asked_count() {
        std::lock_guard<std::mutex> lock(asked_mutex);
        return asked.size();
    }
    bool last_asked_is(long long cookie) {
        std::lock_guard<std::mutex> lock(asked_mutex);
        return !asked.empty() && asked.back().cookie == cookie;
    }
    std::mutex asked_mutex;
    std::vector<Asked> asked;
};

TEST_F(ListingTest, ValidCacheServesPagesWithHasMore) {
    fill_folder("/f", 3, 10);
    manager->mark_synchronized(kFileSpacePersonal);
    const struct {
        const char* rule;
        int start;
        int count;
        size_t items;
        bool has_more;
    } cases[] = {{"whole folder", 0, 100, 13, false},
                 {"exactly the folder", 0, 13, 13, false},
                 {"first page of several", 0, 5, 5, true},
                 {"page across the boundary", 2, 4, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto answer = HostAnswers::instance().wait(list("/f", c.start, c.count));
        EXPECT_EQ(answer.error, 0);
        EXPECT_EQ(answer.item_count, static_cast<int>(c.items));
        EXPECT_EQ(json_paths(answer.json).size(), c.items);
        EXPECT_EQ(answer.has_more, c.has_more);
    }
    EXPECT_GE(manager->diff_requests.load(), 4) << "every listing asks for a diff of its space";
    const auto page = HostAnswers::instance().wait(list("/f", 2, 4));
    EXPECT_EQ(json_paths(page.json), (std::vector<std::string>{"/f/d2", "/f/f0.txt", "/f/f1.txt", "/f/f2.txt"}));
}

TEST_F(ListingTest, InvalidCacheAsksTheServerAndWritesItsAnswer) {
    record_server();
    const long long cookie = list("/s", 0, 2, kSortByType, false);
    ASSERT_TRUE(testkit::wait_until([&] { return asked_count() == 1; }));
    EXPECT_EQ(asked[0].sort, kSortByTime) << "order by type goes to the server as time";
    EXPECT_TRUE(asked[0].descending);
    answer(cookie, 0, {make_item("/s/b.zip", false, 2), make_item("/s/a", true, 1)}, "fine");
    const auto reply = HostAnswers::instance().wait(cookie);
    EXPECT_EQ(reply.error, 0);
    EXPECT_EQ(reply.message, "fine");
    EXPECT_TRUE(reply.has_more) << "a full page from the server says more may follow";
    EXPECT_EQ(json_paths(reply.json), (std::vector<std::string>{"/s/a", "/s/b.zip"}));
    manager->mark_synchronized(kFileSpacePersonal);
    ASSERT_TRUE(testkit::wait_until([&] {
        const auto cached = HostAnswers::instance().wait(list("/s", 0, 10));
        return cached.item_count == 2;
    }));
}

TEST_F(ListingTest, ServerFaultsReachTheCallback) {
    record_server();
    const struct {
        const char* rule;
        int error;
        const char* message;
    } cases[] = {{"frequency limit", 31034, "ZDX FREQUENCE LIMIT"}, {"another error", 2, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const long long cookie = list("/x", 0, 10);
        ASSERT_TRUE(testkit::wait_until([&] { return last_asked_is(cookie); }));
        answer(cookie, c.error, {});
        const auto reply = HostAnswers::instance().wait(cookie);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_EQ(reply.message, c.message);
        EXPECT_FALSE(reply.has_more);
        EXPECT_EQ(reply.item_count, 0);
    }
    manager->server_list = nullptr;
    const auto unstarted = HostAnswers::instance().wait(list("/x", 0, 10));
    EXPECT_EQ(unstarted.error, 1200000);
    EXPECT_TRUE(unstarted.null_json);
}

TEST_F(ListingTest, EntryChecks) {
    long long cookie = 0;
    EXPECT_EQ(manager->fetch_file_list("/", 0, 1001, 0, false, &cookie, &HostAnswers::callback), 7);
    EXPECT_EQ(manager->fetch_file_list("/", 0, 1000, 0, false, nullptr, &HostAnswers::callback), 7);
    EXPECT_EQ(manager->fetch_file_list("/", 0, 1000, 0, false, &cookie, static_cast<FileListCallback>(nullptr)), 7);
    EXPECT_EQ(manager->fetch_file_list_by_fid({1}, &cookie, [](long long, int, FileItems) { return 0; }), 2)
        << "ids are not listed from an invalid cache";
    manager->clear_internal_state();
    EXPECT_EQ(manager->fetch_file_list("/", 0, 10, 0, false, &cookie, &HostAnswers::callback), 5);
    EXPECT_FALSE(manager->is_root_path(""));
    EXPECT_FALSE(manager->is_root_path("//"));
    EXPECT_TRUE(manager->is_root_path("/"));
}

// A failed cache read goes to the server once, silently for the caller.
TEST_F(ListingTest, FailedCacheReadIsHandedToTheServer) {
    record_server();
    manager->mark_synchronized(kFileSpacePersonal);
    // A first listing proves the pool open; then it closes under the cache.
    EXPECT_EQ(HostAnswers::instance().wait(list("/r", 0, 10)).error, 0);
    manager->test_cache()->test_pool()->close();
    const long long cookie = list("/r", 0, 10);
    ASSERT_TRUE(testkit::wait_until([&] { return asked_count() == 1; }));
    EXPECT_EQ(HostAnswers::instance().count(cookie), 0u);
    answer(cookie, 0, {make_item("/r/a", false, 1)});
    EXPECT_EQ(HostAnswers::instance().wait(cookie).item_count, 1);
}

TEST_F(ListingTest, RootFirstPageCarriesTheSubscribeFolder) {
    settings->set_string("GeneralSetting", "knowledge_subscribe", "1");
    fill({make_item("/b", true, 1), make_item("/a.txt", false, 2)});
    manager->mark_synchronized(kFileSpacePersonal);
    const auto first = HostAnswers::instance().wait(list("/", 0, 10));
    EXPECT_EQ(json_paths(first.json), (std::vector<std::string>{"/_zdx_.knowledge_subscribe", "/b", "/a.txt"}));
    EXPECT_NE(first.json.find("\"knowledge_type\":\"2\""), std::string::npos);
    EXPECT_NE(first.json.find("\"server_mtime\":\"\""), std::string::npos);
    const auto second = HostAnswers::instance().wait(list("/", 1, 10));
    EXPECT_EQ(json_paths(second.json), (std::vector<std::string>{"/a.txt"}));
}

TEST_F(ListingTest, PendingListingExpiresAfterTwentyFiveSeconds) {
    record_server();
    const long long cookie = list("/slow", 0, 10);
    const int seconds = step_until_answered(cookie, 40);
    EXPECT_GE(seconds, 25);
    EXPECT_LE(seconds, 27);
    const auto reply = HostAnswers::instance().wait(cookie);
    EXPECT_EQ(reply.error, 1200005);
    EXPECT_TRUE(reply.null_json);
    answer(cookie, 0, {make_item("/slow/a", false, 1)});
    EXPECT_TRUE(testkit::wait_until([&] { return clock->pending_timers() == 0; }));
    EXPECT_EQ(HostAnswers::instance().count(cookie), 1u) << "the late answer finds no listing";
}

// One sweep ends every expired listing: with one per second the thousandth would wait 17 min.
TEST_F(ListingTest, OneSweepEndsEveryExpiredListing) {
    record_server();
    std::vector<long long> cookies;
    for (int i = 0; i < 50; ++i) cookies.push_back(list("/many" + std::to_string(i), 0, 10));
    ASSERT_TRUE(testkit::wait_until([&] { return asked_count() == cookies.size(); }));
    step_until_answered(cookies.front(), 40);
    // The sweep that ended the first ended them all: no further second passes.
    for (const long long cookie : cookies) EXPECT_EQ(HostAnswers::instance().wait(cookie).error, 1200005);
}

TEST_F(ListingTest, TimeOutSettingBelowTwentyFiveCountsAsTwentyFive) {
    const struct {
        const char* setting;
        int low;
        int high;
    } cases[] = {{"10", 25, 27}, {"40", 40, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        settings->set_string("application", "check_search_file_list_timeout_timer", c.setting);
        record_server();
        const long long cookie = list("/slow", 0, 10);
        const int seconds = step_until_answered(cookie, 60);
        EXPECT_GE(seconds, c.low);
        EXPECT_LE(seconds, c.high);
        EXPECT_EQ(HostAnswers::instance().wait(cookie).error, 1200005);
    }
}

TEST_F(ListingTest, IdsFromAValidCache) {
    fill({make_item("/i/a", false, 41), make_item("/i/b", false, 42)});
    manager->mark_synchronized(kFileSpacePersonal);
    std::promise<FileItems> done;
    long long cookie = 0;
    ASSERT_EQ(manager->fetch_file_list_by_fid({42}, &cookie, [&](long long, int, FileItems items) {
        done.set_value(items);
        return 0;
    }),
              0);
    const auto items = done.get_future().get();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].get<std::string>("server_path"), "/i/b");
}

TEST_F(ListingTest, InternalFolderListWithoutServerFormAnswersNotStarted) {
    long long cookie = 0;
    std::promise<int> done;
    ASSERT_EQ(manager->fetch_folder_list("/", 0, 0, &cookie,
                                         [&](long long, int error, const char*, int, FileItems, bool) {
                                             done.set_value(error);
                                         }),
              0);
    EXPECT_EQ(done.get_future().get(), 1200000);
}

}  // namespace
}  // namespace filelist_test
