// The personal cache front: opening, validity for stop-diff users, tags, the old client's move.
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "quayforge/filelist/personal/cache/personal_file_list_cache.h"
#include "quayforge/utility/peer_managers.h"
#include "tests/quayforge_filelist_personal/personal_cache_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

class OldClientData : public utility::peers::LirraBrowserDataPeer {
public:
    BrowserCode select_file_list_data_for_insert_to_local(int start, int count,
                                                          std::vector<boost::property_tree::ptree>& records) override {
        ++asked;
        for (int i = start; i < static_cast<int>(old.size()) && i < start + count; ++i) records.push_back(old[i]);
        return 0;
    }
    FileItems old;
    std::atomic<int> asked{0};
};

class PersonalCacheTest : public PersonalCacheFixture {
protected:
    void SetUp() override {
        PersonalCacheFixture::SetUp();
        boost::filesystem::create_directories(box.file("user"));
        cache = boost::make_shared<filelist::PersonalFileListCache>();
        ASSERT_EQ(0, cache->initialize(db_path().c_str()));
        // The opening was posted first: a job behind it sees the file open.
        ASSERT_TRUE(run_on_list_loop([&] { return cache->get_cache_file_total_count_db_thread(0, {}) == 0; }));
    }
    void TearDown() override {
        utility::peers::set_lirrabrowser_data_manager(nullptr);
        cache->close();
        run_on_list_loop([] { return true; });
        cache.reset();
        PersonalCacheFixture::TearDown();
    }
    // Runs the job on the list-database loop and answers what it answered.
    bool run_on_list_loop(std::function<bool()> job) {
        std::atomic<int> answer{-1};
        base::messageloop::post_list_database_task([&] { answer = job() ? 1 : 0; });
        EXPECT_TRUE(testkit::wait_until([&] { return answer.load() >= 0; }, std::chrono::seconds(10)));
        return answer.load() == 1;
    }
    boost::shared_ptr<filelist::PersonalFileListCache> cache;
};

TEST_F(PersonalCacheTest, StopDiffUserNeverHasAValidCache) {
    cache->cache_synchronized(0);
    cache->cache_synchronized(1);
    EXPECT_TRUE(cache->is_cache_valid(0));
    weburl_test::app_store()->put("application", "stop_file_diff_uk", "7;1001");
    EXPECT_FALSE(cache->is_cache_valid(0));
    EXPECT_FALSE(cache->is_cache_valid(1));
    weburl_test::app_store()->put("application", "stop_file_diff_uk", "7");
    EXPECT_TRUE(cache->is_cache_valid(1));
}

TEST_F(PersonalCacheTest, PassThroughJobsAnswerTheirFunctionsAndTagsPostEvenWhenEmpty) {
    std::atomic<int> total{-1};
    ASSERT_EQ(0, cache->get_cache_file_total_count(5, [&](long long cookie, BrowserCode code, int& count) {
        EXPECT_EQ(5, cookie);
        EXPECT_EQ(0, code);
        total = count;
        return 0;
    }));
    EXPECT_TRUE(testkit::wait_until([&] { return total.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(0, cache->update_file_usage_tag({}));
    std::atomic<int> rows{-1};
    ASSERT_EQ(0, cache->get_file_diff_full_data_items(0, 10, 6, [&](long long, BrowserCode code, FileItems items) {
        EXPECT_EQ(0, code);
        rows = static_cast<int>(items.size());
        return 0;
    }));
    EXPECT_TRUE(testkit::wait_until([&] { return rows.load() == 0; }, std::chrono::seconds(10)));
}

TEST_F(PersonalCacheTest, OldClientRowsMoveOnceIntoAnEmptyCacheWithTheirCursorRows) {
    auto old_data = boost::make_shared<OldClientData>();
    old_data->old = {item_of("/old/a.txt", false, 1), item_of("/old/b.txt", false, 2)};
    utility::peers::set_lirrabrowser_data_manager(old_data);
    EXPECT_TRUE(cache->is_move_old_file_meta_complete());
    // A short batch (2 of 5) moves the rows and ends the move with the cursor rows.
    run_on_list_loop([&] { return cache->move_old_file_meta_db_thread(0, 5) == 0; });
    EXPECT_TRUE(testkit::wait_until(
        [&] { return sql("SELECT count(*) FROM sync_cursor;") == "2\n"; }, std::chrono::seconds(10)));
    EXPECT_EQ("2\n", sql("SELECT count(*) FROM file_meta;"));
    EXPECT_EQ("sync_info||0|50\nwork_space_sync_info||0|50\n", sql("SELECT * FROM sync_cursor ORDER BY name;"));
    // A cache with rows takes nothing more.
    old_data->old.push_back(item_of("/old/c.txt", false, 3));
    run_on_list_loop([&] { return cache->move_old_file_meta_db_thread(0, 5) == 0; });
    run_on_list_loop([] { return true; });
    EXPECT_EQ(1, old_data->asked.load());
    EXPECT_EQ("2\n", sql("SELECT count(*) FROM file_meta;"));
}

}  // namespace
}  // namespace filelist_test
