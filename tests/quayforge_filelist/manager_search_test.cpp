// Searches, category and tag lists, universal and OCR searches of the manager base.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <boost/make_shared.hpp>

#include "quayforge/filelist/universal_search_store.h"
#include "tests/quayforge_filelist/manager_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

class SearchTest : public ManagerFixture {
protected:
    long long search(const std::string& key, int type, int count = 10, int sort = 0) {
        long long cookie = 0;
        EXPECT_EQ(manager->search_file_list(key, "{}", type, 0, count, sort, false, &cookie, &HostAnswers::callback),
                  0);
        return cookie;
    }
    boost::property_tree::ptree reply(const FileItems& items, const char* has_more = "false") {
        boost::property_tree::ptree tree;
        boost::property_tree::ptree list;
        for (const auto& item : items) list.push_back(std::make_pair("", item));
        tree.add_child("filelist", list);
        if (has_more != nullptr) tree.put("has_more", has_more);
        return tree;
    }
    // Moves the clock until the search is answered by the sweep.
    void expire(long long cookie) { EXPECT_LE(step_until_answered(cookie, 40), 27); }
};

TEST_F(SearchTest, CacheSearchAnswersFromTheCache) {
    fill({make_item("/a/report.txt", false, 1), make_item("/b/Report2.doc", false, 2), make_item("/c/x", false, 3)});
    const auto answer = HostAnswers::instance().wait(search("report", kSearchCache));
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.item_count, 2);
    EXPECT_FALSE(answer.has_more);
    const auto one = HostAnswers::instance().wait(search("report", kSearchCache, 1));
    EXPECT_EQ(one.item_count, 1);
    EXPECT_TRUE(one.has_more);
    long long cookie = 0;
    EXPECT_EQ(manager->search_file_list("x", "", 1, 0, 1001, 0, false, &cookie, &HostAnswers::callback), 7);
    EXPECT_EQ(manager->search_file_list("x", "", 1, -5, 1000, 0, false, &cookie, &HostAnswers::callback), 0);
}

TEST_F(SearchTest, ServerSearchOrdersAndFiltersItsReply) {
    std::atomic<std::size_t> started{0};  // counted on the logic loop
    manager->server_search = [&](long long, filelist::SearchFileListItem&) {
        ++started;
        return 0;
    };
    const long long by_type = search("q", kSearchServer, 10, kSortByType);
    ASSERT_TRUE(testkit::wait_until([&] { return started.load() == 1; }));
    manager->on_file_search_return(by_type, 0,
                                   reply({make_item("/d/n.zip", false, 1), make_item("/d/k", false, 2),
                                          make_item("/d/z", true, 3)},
                                         "true"));
    const auto sorted = HostAnswers::instance().wait(by_type);
    EXPECT_EQ(json_paths(sorted.json), (std::vector<std::string>{"/d/z", "/d/k", "/d/n.zip"}));
    EXPECT_TRUE(sorted.has_more);

    long long fulltext = 0;
    ASSERT_EQ(manager->search_fulltext_file_list("/a", "k", kSearchServer, 0, 10, 1, false, &fulltext,
                                                 &HostAnswers::callback),
              0);
    ASSERT_TRUE(testkit::wait_until([&] { return clock->pending_timers() >= 1; }));
    filelist::FileItem no_path;
    no_path.put("fs_id", "9");
    manager->on_file_search_return(fulltext, 0,
                                   reply({make_item("/A/b.txt", false, 1), make_item("/AB/c.txt", false, 2), no_path}));
    EXPECT_EQ(json_paths(HostAnswers::instance().wait(fulltext).json), (std::vector<std::string>{"/A/b.txt", ""}));

    const long long limited = search("q", kSearchServer);
    ASSERT_TRUE(testkit::wait_until([&] { return started.load() == 2; }));
    manager->on_file_search_return(limited, 31034, boost::property_tree::ptree());
    const auto limit = HostAnswers::instance().wait(limited);
    EXPECT_EQ(limit.error, 31034);
    EXPECT_EQ(limit.message, "ZDX FREQUENCE LIMIT");

    const long long malformed = search("q", kSearchServer);
    ASSERT_TRUE(testkit::wait_until([&] { return started.load() == 3; }));
    manager->on_file_search_return(malformed, 0, reply({make_item("/x", false, 1)}, nullptr));
    const auto empty = HostAnswers::instance().wait(malformed);
    EXPECT_EQ(empty.json, "[]");
    EXPECT_EQ(empty.error, 0);
    EXPECT_FALSE(empty.has_more);
}

TEST_F(SearchTest, UnansweredSearchesExpireTogether) {
    const long long server = search("q", kSearchServer);
    const long long other_type = search("q", 3);
    long long fulltext_cache = 0;
    ASSERT_EQ(manager->search_fulltext_file_list("/a", "k", kSearchCache, 0, 10, 0, false, &fulltext_cache,
                                                 &HostAnswers::callback),
              0);
    // A search recorded after the clock first moved expires a step later.
    expire(server);
    expire(other_type);
    EXPECT_EQ(HostAnswers::instance().wait(server).error, 1200005);
    EXPECT_EQ(HostAnswers::instance().wait(other_type).error, 1200005);
    ASSERT_TRUE(testkit::wait_until([&] { return clock->pending_timers() == 0; }));
    EXPECT_EQ(HostAnswers::instance().count(fulltext_cache), 0u) << "a full-text search of the cache is not supported";
}

TEST_F(SearchTest, CombinedSearchHandsItsItemsAsOneText) {
    fill({make_item("/a/alpha", false, 1), make_item("/a/beta", false, 2)});
    std::promise<std::pair<std::string, int>> done;
    long long cookie = 0;
    ASSERT_EQ(manager->combind_search_file_list("alp", "{\"category\":1}", 0, 10, &cookie,
                                                [&](long long, int error, const std::string& text, int extra) {
                                                    EXPECT_EQ(error, 0);
                                                    done.set_value({text, extra});
                                                    return 0;
                                                }),
              0);
    const auto answer = done.get_future().get();
    EXPECT_EQ(json_paths(answer.first), (std::vector<std::string>{"/a/alpha"}));
    EXPECT_EQ(answer.second, 1);
    EXPECT_EQ(manager->combind_search_file_list("x", "", 0, 1, &cookie, filelist::CombindSearchReply()), 7);
}

TEST_F(SearchTest, CategoryListingsFromCacheOrServer) {
    fill({make_item("/m/b.mp4", false, 1, 0, 0, "", 1), make_item("/m/a.mp4", false, 2, 0, 0, "", 1),
          make_item("/m/c.doc", false, 3, 0, 0, "", 4)});
    manager->mark_synchronized(kFileSpacePersonal);
    int server_calls = 0;
    manager->server_category = [&](TestManager&, const std::string&, const std::string&, int, int, int, bool,
                                   long long, boost::shared_ptr<base::BaseProcessor>&) {
        ++server_calls;
        return 1;
    };
    long long cookie = 0;
    ASSERT_EQ(manager->fetch_file_list_by_category("[1]", "{}", 0, 10, 0, false, true, &cookie, &HostAnswers::callback),
              0);
    const auto cached = HostAnswers::instance().wait(cookie);
    EXPECT_EQ(json_paths(cached.json), (std::vector<std::string>{"/m/a.mp4", "/m/b.mp4"}));
    EXPECT_FALSE(cached.has_more);
    const struct {
        const char* rule;
        const char* options;
        bool use_cache;
    } to_server[] = {{"use cache off", "{}", false}, {"recursion asked", "{\"recursion\":1}", true}};
    for (const auto& c : to_server) {
        SCOPED_TRACE(c.rule);
        const int before = server_calls;
        ASSERT_EQ(manager->fetch_file_list_by_category("[1]", c.options, 0, 10, 0, false, c.use_cache, &cookie,
                                                       &HostAnswers::callback),
                  0);
        EXPECT_EQ(HostAnswers::instance().wait(cookie).error, 1200000);
        EXPECT_EQ(server_calls, before + 1);
    }
    ASSERT_EQ(manager->fetch_file_list_by_category("not json", "{}", 0, 10, 0, false, true, &cookie,
                                                   &HostAnswers::callback),
              0);
    EXPECT_EQ(HostAnswers::instance().wait(cookie).error, 3) << "the cache refuses a category text that is no JSON";
}

// A list job that starts nothing answers once with its code instead of never.
TEST_F(SearchTest, CategoryAndTagJobsThatStartNothingAnswerOnce) {
    long long category = 0;
    long long tag = 0;
    ASSERT_EQ(manager->fetch_category_list("/", 0, 10, 0, 1, false, &category, &HostAnswers::callback), 0);
    ASSERT_EQ(manager->ent_tag_list(0, 10, 5, 0, false, &tag, &HostAnswers::callback), 0);
    EXPECT_EQ(HostAnswers::instance().wait(category).error, 8);
    EXPECT_EQ(HostAnswers::instance().wait(tag).error, 8);
    EXPECT_EQ(HostAnswers::instance().count(category), 1u);
    EXPECT_EQ(manager->ent_tag_list(0, 1001, 5, 0, false, &tag, &HostAnswers::callback), 7);
}

class RecordingStore : public filelist::UniversalSearchStore {
public:
    std::string general_universal_search_query_id(const std::string& key_word, const std::string& folder, bool flag,
                                                   Category category) override {
        return key_word + "_" + (folder.empty() ? "NULL" : folder) + "_" + (flag ? "1" : "0") + "_" +
               std::to_string(category);
    }
    BrowserCode add_universal_search_result(const std::string& query_id, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        stored[query_id] = text;
        return 0;
    }
    BrowserCode clear_universal_search_result() override {
        std::lock_guard<std::mutex> lock(mutex);
        stored.clear();
        return 0;
    }
    std::mutex mutex;
    std::map<std::string, std::string> stored;
};

TEST_F(SearchTest, UniversalSearchStoresRepliesOnlyAfterACompleteDiff) {
    auto store = boost::make_shared<RecordingStore>();
    filelist::set_universal_search_store(store);
    std::atomic<std::size_t> server{0};  // counted on the logic loop
    std::atomic<std::size_t> cached{0};
    manager->server_universal = [&](long long, filelist::SearchFileListItem&) {
        ++server;
        return 0;
    };
    manager->cache_universal = [&](long long, const std::string&) {
        ++cached;
        return 0;
    };
    boost::property_tree::ptree answer;
    answer.put("total_result_count", "2");
    answer.put("list", "x");
    auto ask = [&](const std::string& query_id, int type) {
        long long cookie = 0;
        EXPECT_EQ(manager->universal_server_search_file_list("0", "key", nullptr, type, 3, 0, false, query_id, &cookie,
                                                             &HostAnswers::callback),
                  0);
        return cookie;
    };
    const long long before_diff = ask("", 65535);
    ASSERT_TRUE(testkit::wait_until([&] { return server.load() == 1; }));
    manager->on_file_universal_search_server_return(before_diff, 0, answer);
    EXPECT_EQ(HostAnswers::instance().wait(before_diff).item_count, 2);
    EXPECT_TRUE(store->stored.empty()) << "no reply stored before the first complete diff";

    manager->set_diff_complete_for_test(true);
    const long long after_diff = ask("", 65535);
    ASSERT_TRUE(testkit::wait_until([&] { return server.load() == 2; }));
    manager->on_file_universal_search_server_return(after_diff, 0, answer);
    HostAnswers::instance().wait(after_diff);
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(store->mutex);
        return store->stored.count("key_NULL_1_3") == 1;
    }));

    const long long invalid_cache = ask("key_NULL_1_3", 1);
    ASSERT_TRUE(testkit::wait_until([&] { return server.load() == 3; })) << "an invalid cache asks the server";
    manager->mark_synchronized(kFileSpacePersonal);
    const long long from_cache = ask("key_NULL_1_3", 1);
    ASSERT_TRUE(testkit::wait_until([&] { return cached.load() == 1; }));
    manager->on_file_universal_search_cache_return(from_cache, 0, "{\"total_result_count\":\"7\"}");
    EXPECT_EQ(HostAnswers::instance().wait(from_cache).item_count, 7);
    manager->on_file_universal_search_server_return(invalid_cache, 4, boost::property_tree::ptree());
    EXPECT_EQ(HostAnswers::instance().wait(invalid_cache).error, 4);
    manager->clear_universal_search_result();
    EXPECT_TRUE(store->stored.empty());
    filelist::set_universal_search_store(nullptr);
}

TEST_F(SearchTest, OcrSearchIsNotSupported) {
    long long cookie = 0;
    EXPECT_EQ(manager->ocr_search_cache_items("text", 0, 10, &cookie, &HostAnswers::callback), 8);
    EXPECT_EQ(manager->ocr_search_cache_items("text", 0, 10, nullptr, &HostAnswers::callback), 7);
    filelist::SearchFileListItem item;
    item.callback = &HostAnswers::callback;
    item.key_word = "text";
    item.count = 10;
    EXPECT_EQ(manager->process_ocr_search_logic_thread(77, item), 8);
    EXPECT_EQ(HostAnswers::instance().wait(77).error, 1200000);
}

}  // namespace
}  // namespace filelist_test
