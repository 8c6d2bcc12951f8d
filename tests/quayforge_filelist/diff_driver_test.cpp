// Cursor diffs against the service emulator: when they start, how pages apply and chain,
// when the cursor is stored, what failures do, and the push notices that start them.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include <boost/make_shared.hpp>

#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/universal_search_store.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_filelist/diff_fixture.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

nlohmann::json diff_entry(const std::string& path, bool isdir, bool deleted, std::int64_t fs_id) {
    nlohmann::json entry = entry_json(fs_id, path, {{"isdelete", deleted ? 1 : 0}, {"isdir", isdir ? 1 : 0}});
    if (isdir) entry.erase("md5");
    return entry;
}

// The cursor a diff request sent, decoded, and what followed it.
std::string sent_cursor(const std::string& body) {
    std::string cursor;
    const size_t end = body.find('&');
    const std::string raw = body.substr(7, end == std::string::npos ? std::string::npos : end - 7);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            cursor += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            cursor += raw[i];
        }
    }
    return cursor;
}
std::string after_cursor(const std::string& body) {
    const size_t end = body.find('&');
    return end == std::string::npos ? std::string() : body.substr(end);
}

// A literal diff reply for the next diff request(s).
void literal_diff(DiffFixture& fixture, emulator::ServiceEmulator& service, std::vector<nlohmann::json> entries,
                  bool has_more, bool reset, const std::string& cursor, int times = 1) {
    (void)fixture;
    const nlohmann::json body = {
        {"errno", 0}, {"entries", nlohmann::json(entries)}, {"has_more", has_more}, {"reset", reset}, {"cursor", cursor}};
    service.faults().add(emulator::FaultRule::from_json(
        {{"endpoint", "api/filediff"}, {"body", body.dump()}, {"times", times}}));
}

// The sqlite3 program holding the cache file's write lock until release.
class WriteLock {
public:
    explicit WriteLock(const std::string& database) : _marker(database + ".lock.out") {
        std::remove(_marker.c_str());
        const std::string program = testkit::find_program("sqlite3");
        EXPECT_FALSE(program.empty()) << "the sqlite3 program is needed";
        const std::string command = program + " -batch '" + database + "' > '" + _marker + "' 2>&1";
        _pipe = popen(command.c_str(), "w");
        EXPECT_NE(_pipe, nullptr);
        std::fputs("BEGIN IMMEDIATE;\n.print locked\n", _pipe);
        std::fflush(_pipe);
        EXPECT_TRUE(testkit::wait_until([&] {
            std::ifstream in(_marker);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find("locked") != std::string::npos;
        })) << "the sqlite3 program did not take the lock";
    }
    ~WriteLock() { release(); }
    void release() {
        if (_pipe == nullptr) return;
        std::fputs("ROLLBACK;\n.quit\n", _pipe);
        pclose(_pipe);
        _pipe = nullptr;
        std::remove(_marker.c_str());
    }

private:
    std::string _marker;
    FILE* _pipe = nullptr;
};

class CountingSearchStore : public filelist::UniversalSearchStore {
public:
    std::string general_universal_search_query_id(const std::string&, const std::string&, bool, Category) override {
        return "q";
    }
    BrowserCode add_universal_search_result(const std::string&, const std::string&) override { return 0; }
    BrowserCode clear_universal_search_result() override {
        ++clears;
        return 0;
    }
    std::atomic<int> clears{0};
};

class DiffDriverTest : public DiffFixture {
protected:
    void SetUp() override {
        DiffFixture::SetUp();
        service.put_file("1001", "0", "/docs/a.txt", "aaa");
        service.put_file("1001", "0", "/docs/sub/b.txt", "bb");
        service.put_file("1001", "0", "/top.bin", "t");
    }
    // Loads the cursors and runs the first diff on the first timer tick.
    void first_diff() {
        manager->load_cursors();
        ASSERT_TRUE(testkit::wait_until([&] { return manager->is_cursor_loaded(); }));
        ASSERT_TRUE(settle());
    }
    bool cache_equals_tree() {
        const auto cache = cache_rows(database());
        const auto cloud = tree_rows(tree());
        EXPECT_EQ(cache, cloud);
        return cache == cloud;
    }
    // Moves the clock in steps of step_ms until a diff request past the count arrives; the
    // milliseconds it took, or -1.
    std::int64_t ms_until_diff(size_t known, std::int64_t step_ms, std::int64_t limit_ms) {
        std::int64_t moved = 0;
        for (;;) {
            flush();
            // A request in flight shows in the status at once, in the call log a little later.
            if (diff_calls().size() > known || manager->status(kFileSpacePersonal).processor) {
                EXPECT_TRUE(testkit::wait_until([&] { return diff_calls().size() > known; }));
                return moved;
            }
            if (moved >= limit_ms) return -1;
            advance(step_ms);
            moved += step_ms;
        }
    }
};

TEST_F(DiffDriverTest, CursorsLoadThenTheFirstDiffRunsOnTheTenSecondTimer) {
    EXPECT_EQ(manager->refresh_cache(kFileSpacePersonal, filelist::kDiffManual, 10), 9);
    EXPECT_EQ(manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual), 9);
    manager->load_cursors();
    ASSERT_TRUE(testkit::wait_until([&] { return manager->is_cursor_loaded(); }));
    ASSERT_TRUE(testkit::wait_until([&] { return manager->status(kFileSpacePersonal).cursor == "null"; }));
    advance(9000);
    EXPECT_FALSE(testkit::wait_until([&] { return !diff_calls().empty(); }, std::chrono::milliseconds(300)));
    advance(1000);
    ASSERT_TRUE(testkit::wait_until([&] { return !diff_calls().empty(); }));
    ASSERT_TRUE(settle());
    const auto sent = diff_calls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.rfind("cursor=null&c=full&action=polling", 0), 0u) << sent[0].body;
    EXPECT_TRUE(cache_equals_tree());
    // A full listing clears the space and counts as a diff that changed the cache.
    const std::string cursor = manager->status(kFileSpacePersonal).cursor;
    EXPECT_EQ(cursor.rfind("c.", 0), 0u) << cursor;
    EXPECT_EQ(cursor_row(database()), cursor + "|1|50");
    EXPECT_TRUE(manager->is_cache_valid(kFileSpacePersonal));
    EXPECT_TRUE(manager->is_diff_complete());
    std::string flag;
    EXPECT_EQ(personal->get_string("GeneralSetting", "full_file_list_sync_complete", flag), 0);
    EXPECT_EQ(flag, "1");
}

TEST_F(DiffDriverTest, IncrementalDiffSendsTheStoredCursorAndFollowsTheServer) {
    first_diff();
    const std::string before = manager->status(kFileSpacePersonal).cursor;
    admin("remove", {{"uk", "1001"}, {"path", "/docs/sub"}});
    admin("move", {{"uk", "1001"}, {"from", "/docs/a.txt"}, {"to", "/docs/A.TXT"}});
    service.put_file("1001", "0", "/new/deep/c.txt", "c");
    const size_t known = diff_calls().size();
    EXPECT_EQ(manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual), 0);
    ASSERT_TRUE(settle());
    const auto sent = diff_calls();
    ASSERT_GT(sent.size(), known);
    EXPECT_EQ(sent_cursor(sent[known].body), before);
    EXPECT_EQ(after_cursor(sent[known].body).rfind("&action=manual", 0), 0u) << sent[known].body;
    EXPECT_TRUE(cache_equals_tree());
    EXPECT_EQ(cursor_row(database()), manager->status(kFileSpacePersonal).cursor + "|2|50");
}

TEST_F(DiffDriverTest, ResetThenDeletesThenAddsInOneCursorStep) {
    first_diff();
    // A workspace row stays through a reset of the personal space.
    fill({make_item("/_zdx_.workspace/w.txt", false, 7001, 1)});
    const std::string before = cursor_row(database());
    // The folder is deleted with its subtree, then added again with one new child: run in
    // the wrong order, the adds would be deleted again.
    literal_diff(*this, service,
                 {diff_entry("/docs", true, true, 0), diff_entry("/docs", true, false, 5001),
                  diff_entry("/docs/new.txt", false, false, 5002), diff_entry("/fresh.txt", false, false, 5003)},
                 false, true, "c.literal");
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    EXPECT_EQ(cache_rows(database()),
              (std::vector<std::string>{"/docs/new.txt|5002|0123456789abcdef0123456789abcdef|42|0", "/docs|5001||42|1",
                                        "/fresh.txt|5003|0123456789abcdef0123456789abcdef|42|0"}));
    EXPECT_EQ(run_sqlite3(database(), "SELECT server_filename FROM file_meta WHERE reserved1 = '1';"), "w.txt\n");
    EXPECT_NE(cursor_row(database()), before);
    EXPECT_EQ(cursor_row(database()), "c.literal|2|50");
}

TEST_F(DiffDriverTest, AChangeUndoneLaterInThePageIsNotApplied) {
    first_diff();
    // Added then deleted, or added below a folder deleted afterwards, within one page.
    literal_diff(*this, service,
                 {diff_entry("/gone.txt", false, false, 6001), diff_entry("/GONE.txt", false, true, 6001),
                  diff_entry("/docs/sub/late.txt", false, false, 6002), diff_entry("/docs/sub", true, true, 0),
                  diff_entry("/kept.txt", false, true, 0), diff_entry("/kept.txt", false, false, 6003)},
                 false, false, "c.undone");
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    const auto rows = run_sqlite3(database(), "SELECT parent_path || server_filename FROM file_meta ORDER BY 1;");
    EXPECT_EQ(rows, "/docs\n/docs/a.txt\n/kept.txt\n/top.bin\n");
}

TEST_F(DiffDriverTest, HasMoreChainsAtOnceAfterJobsAndAtTheNextTickWithout) {
    settings({{"diff_page_size", 2}});
    for (int i = 0; i < 5; ++i) service.put_file("1001", "0", "/many/f" + std::to_string(i), "x");
    manager->load_cursors();
    ASSERT_TRUE(testkit::wait_until([&] { return manager->is_cursor_loaded(); }));
    advance(10000);
    // Every page of the full listing had jobs: the whole chain ran on the one tick.
    const size_t pages = (tree()["entries"].size() + 1) / 2;
    ASSERT_TRUE(testkit::wait_until([&] {
        return diff_calls().size() == pages && manager->pending_pages() == 0 &&
               !manager->status(kFileSpacePersonal).processor;
    })) << diff_calls().size() << " of " << pages;
    EXPECT_TRUE(cache_equals_tree());
    // A page without changes that has more waits for the next tick of the timer.
    literal_diff(*this, service, {}, true, false, manager->status(kFileSpacePersonal).cursor);
    const size_t known = diff_calls().size();
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(testkit::wait_until([&] { return diff_calls().size() == known + 1; }));
    ASSERT_TRUE(testkit::wait_until([&] { return !manager->status(kFileSpacePersonal).processor; }));
    EXPECT_FALSE(testkit::wait_until([&] { return diff_calls().size() > known + 1; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(ms_until_diff(known + 1, 1000, 10000), 10000);
    EXPECT_EQ(sent_cursor(diff_calls().back().body), manager->status(kFileSpacePersonal).cursor);
}

TEST_F(DiffDriverTest, AFailingJobDropsThePageKeepsTheCursorAndRetriesLater) {
    first_diff();
    const std::string stored = cursor_row(database());
    const std::string cursor = manager->status(kFileSpacePersonal).cursor;
    WriteLock lock(database());
    // Each failure lengthens the period by a minute: 60, 120, 180 s.
    std::vector<std::int64_t> periods;
    for (int failure = 1; failure <= 3; ++failure) {
        service.put_file("1001", "0", "/late" + std::to_string(failure) + ".txt", "l");
        const size_t known = diff_calls().size();
        if (failure == 1) {
            manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
            ASSERT_TRUE(testkit::wait_until([&] { return diff_calls().size() > known; }));
        } else {
            periods.push_back(ms_until_diff(known, 10000, 700000));
        }
        ASSERT_TRUE(testkit::wait_until(
            [&] { return manager->retry_minutes() == static_cast<std::uint32_t>(failure); },
            std::chrono::seconds(20)));
        EXPECT_EQ(manager->pending_pages(), 0u);
        EXPECT_EQ(manager->status(kFileSpacePersonal).cursor, cursor);
        EXPECT_EQ(sent_cursor(diff_calls().back().body), cursor);
    }
    EXPECT_EQ(periods, (std::vector<std::int64_t>{60000, 120000}));
    lock.release();
    EXPECT_EQ(cursor_row(database()), stored);
    const size_t known = diff_calls().size();
    EXPECT_EQ(ms_until_diff(known, 10000, 700000), 180000);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(cache_equals_tree());
    EXPECT_NE(cursor_row(database()), stored);
}

TEST_F(DiffDriverTest, TheFiftyFirstCountedDiffStoresNull) {
    // The cache makes its tables on its own loop: the row is there before it is rewritten.
    ASSERT_TRUE(testkit::wait_until(
        [&] { return run_sqlite3(database(), "SELECT count(*) FROM sync_cursor WHERE name = 'sync_info';") == "1\n"; },
        std::chrono::seconds(20)));
    EXPECT_EQ(run_sqlite3(database(), "UPDATE sync_cursor SET cursor = 'c.0', sync_count = 49, null_cursor_cycle = 50 "
                                      "WHERE name = 'sync_info';"),
              "");
    first_diff();
    EXPECT_EQ(cursor_row(database()), manager->status(kFileSpacePersonal).cursor + "|50|50");
    // A diff that changes nothing is not counted.
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    EXPECT_EQ(cursor_row(database()), manager->status(kFileSpacePersonal).cursor + "|50|50");
    service.put_file("1001", "0", "/one-more.txt", "m");
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    EXPECT_EQ(cursor_row(database()), "null|0|50");
    EXPECT_EQ(manager->status(kFileSpacePersonal).cursor, "null");
    const size_t known = diff_calls().size();
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    ASSERT_GT(diff_calls().size(), known);
    EXPECT_EQ(diff_calls()[known].body.rfind("cursor=null&c=full", 0), 0u);
    EXPECT_TRUE(cache_equals_tree());
}

TEST_F(DiffDriverTest, RequestErrorsInvalidateTheSpaceAndSomeSlowTheTimer) {
    first_diff();
    const struct {
        int error;
        std::int64_t next_ms;
    } cases[] = {{-1, 10000}, {20, 10000}, {121, 10000}, {31066, 600000}, {2, 600000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // The timer back at its 10 s period first.
        manager->refresh_cache(kFileSpacePersonal, filelist::kDiffPolling, 10);
        service.faults().add(emulator::FaultRule::from_json(
            {{"endpoint", "api/filediff"}, {"status", 500}, {"errno", c.error}, {"times", 1}}));
        const std::string cursor = manager->status(kFileSpacePersonal).cursor;
        size_t known = diff_calls().size();
        EXPECT_EQ(ms_until_diff(known, 1000, 10000), 10000);
        ASSERT_TRUE(testkit::wait_until([&] { return !manager->status(kFileSpacePersonal).processor; }));
        EXPECT_FALSE(manager->is_cache_valid(kFileSpacePersonal));
        EXPECT_EQ(manager->status(kFileSpacePersonal).cursor, cursor);
        known = diff_calls().size();
        EXPECT_EQ(ms_until_diff(known, 10000, 600000), c.next_ms);
        ASSERT_TRUE(settle());
    }
}

TEST_F(DiffDriverTest, TheReplyDateSetsTheServiceClock) {
    // Five minutes ahead: still inside the service's signing tolerance.
    auto table = weburl::get_weburlmanager();
    const std::int64_t ahead = static_cast<std::int64_t>(std::time(nullptr)) + 300;
    ASSERT_EQ(table->set_timestamp(ahead), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return table->get_current_sys_time() >= ahead; }));
    first_diff();
    EXPECT_NEAR(static_cast<double>(table->get_current_sys_time()), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST_F(DiffDriverTest, ADiffThatChangesTheCacheDropsUniversalResults) {
    auto store = boost::make_shared<CountingSearchStore>();
    filelist::set_universal_search_store(store);
    first_diff();
    EXPECT_EQ(store->clears.load(), 1);
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->clears.load(), 1);
    service.put_file("1001", "0", "/changed.txt", "c");
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->clears.load(), 2);
    filelist::set_universal_search_store(nullptr);
}

TEST_F(DiffDriverTest, BadRepliesReleaseTheSpace) {
    first_diff();
    const std::string cursor = manager->status(kFileSpacePersonal).cursor;
    const std::string row = cursor_row(database());
    // A reply tree without one of its keys: logged, nothing applied, the space free again.
    for (const char* missing : {"filediff", "http_engine_date", "diffsourcetype", "hasmore", "reset", "cursor"}) {
        boost::property_tree::ptree reply;
        reply.put_child("filediff", boost::property_tree::ptree());
        reply.put("http_engine_date", "");
        reply.put("diffsourcetype", 1);
        reply.put("hasmore", false);
        reply.put("reset", true);
        reply.put("cursor", "c.bad");
        reply.erase(missing);
        EXPECT_EQ(manager->process_file_diff_return_logic_thread(1, 0, reply, kFileSpacePersonal), 0);
        EXPECT_FALSE(manager->is_synchronizing(kFileSpacePersonal)) << missing;
        EXPECT_EQ(manager->status(kFileSpacePersonal).cursor, cursor) << missing;
    }
    EXPECT_TRUE(cache_equals_tree());
    EXPECT_EQ(cursor_row(database()), row);
    // Entries without a usable path are left out; the rest of the page applies.
    literal_diff(*this, service,
                 {diff_entry("noslash.txt", false, false, 8001), diff_entry("", false, false, 8002),
                  diff_entry("/ok.txt", false, false, 8003)},
                 false, false, "c.partial");
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    EXPECT_EQ(run_sqlite3(database(), "SELECT fid FROM file_meta WHERE fid BETWEEN 8001 AND 8003;"), "8003\n");
    EXPECT_EQ(cursor_row(database()), "c.partial|2|50");
}

TEST_F(DiffDriverTest, TheFullSyncFlagFollowsTheSpaceCleared) {
    first_diff();
    // The workspace's reset writes the workspace's flag, never the personal one.
    manager->set_list_sync_info(kFileSpaceWorkspace, "c.0", 0, 50);
    personal->set_string("GeneralSetting", "full_worksapce_file_list_sync_complete", "unset");
    service.faults().add(emulator::FaultRule::from_json(
        {{"endpoint", "workspace/filediff"},
         {"body", nlohmann::json({{"errno", 0}, {"entries", nlohmann::json::array()}, {"has_more", false}, {"reset", true},
                                  {"cursor", "w.1"}}).dump()},
         {"times", 1}}));
    manager->refresh_cache_now(kFileSpaceWorkspace, filelist::kDiffManual);
    ASSERT_TRUE(testkit::wait_until([&] {
        return manager->status(kFileSpaceWorkspace).cursor == "w.1" && manager->pending_pages() == 0;
    }));
    flush();
    std::string personal_flag, workspace_flag;
    personal->get_string("GeneralSetting", "full_file_list_sync_complete", personal_flag);
    personal->get_string("GeneralSetting", "full_worksapce_file_list_sync_complete", workspace_flag);
    EXPECT_EQ(personal_flag, "1");
    EXPECT_EQ(workspace_flag, "1");
    EXPECT_EQ(cursor_row(database(), "work_space_sync_info"), "w.1|1|50");
    // A one-page reset ends true: the false of its clear never comes after.
    literal_diff(*this, service, {diff_entry("/solo.txt", false, false, 9001)}, false, true, "c.solo");
    manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
    ASSERT_TRUE(settle());
    personal->get_string("GeneralSetting", "full_file_list_sync_complete", personal_flag);
    EXPECT_EQ(personal_flag, "1");
    EXPECT_EQ(cursor_row(database()), "c.solo|2|50");
}

TEST_F(DiffDriverTest, AListingIsNotCachedWhenADiffOfItsSpaceRanMeanwhile) {
    first_diff();
    manager->server_list = [](TestManager& owner, const std::string& path, int start, int count, int sort,
                              bool descending, long long cookie, boost::shared_ptr<base::BaseProcessor>& request) {
        auto list = boost::make_shared<filelist::FileListProcessor>(
            cookie, [self = owner.shared_from_this()](long long id, int error, const boost::property_tree::ptree& reply) {
                return self->on_file_list_return(id, error, reply);
            });
        if (list->set_parent_path(path) != 0 || list->set_start(start) != 0 || list->set_count(count) != 0) return 7;
        list->set_sort_option(sort, descending);
        request = list;
        base::messageloop::post_network_task([list] { (void)list->start(); });
        return 0;
    };
    // The listing was answered before the delete, the diff it starts carries the delete.
    const std::string stale = nlohmann::json({{"errno", 0}, {"list", {entry_json(4242, "/docs/a.txt")}}}).dump();
    service.faults().add(emulator::FaultRule::from_json(
        {{"endpoint", "api/list"}, {"body", stale}, {"delay_ms", 400}, {"times", 1}}));
    admin("remove", {{"uk", "1001"}, {"path", "/docs/a.txt"}});
    manager->file_list_cache()->invalid_cache(kFileSpacePersonal);
    long long cookie = 0;
    ASSERT_EQ(manager->fetch_file_list("/docs", 0, 100, 0, false, &cookie, &HostAnswers::callback), 0);
    const HostAnswer answer = HostAnswers::instance().wait(cookie);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(json_paths(answer.json), std::vector<std::string>{"/docs/a.txt"});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(cache_equals_tree());
    // With no diff since it was asked for, a listing reply is cached.
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/list"}, {"body", stale}, {"times", 1}}));
    manager->real_diffs = false;
    manager->file_list_cache()->invalid_cache(kFileSpacePersonal);
    ASSERT_EQ(manager->fetch_file_list("/docs", 0, 100, 0, false, &cookie, &HostAnswers::callback), 0);
    HostAnswers::instance().wait(cookie);
    ASSERT_TRUE(testkit::wait_until([&] {
        return run_sqlite3(database(), "SELECT fid FROM file_meta WHERE fid = 4242;") == "4242\n";
    }));
}

// ---- push notices ----

class PushDiffTest : public DiffDriverTest {
protected:
    std::string notice(const std::string& action, const std::string& flag) {
        return nlohmann::json({{"action", action}, {"flag", flag}}).dump();
    }
};

TEST_F(PushDiffTest, NoticesAtZeroAndThreeSecondsGiveDiffsAtZeroAndTen) {
    first_diff();
    const size_t known = diff_calls().size();
    EXPECT_EQ(manager->process_file_diff_action(notice("FileDiff", "NOTICE")), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return diff_calls().size() == known + 1; }));
    EXPECT_NE(diff_calls().back().body.find("&action=push"), std::string::npos);
    ASSERT_TRUE(settle(0));
    advance(3000);
    EXPECT_EQ(manager->process_file_diff_action(notice("filediff", "notice")), 0);
    EXPECT_FALSE(testkit::wait_until([&] { return diff_calls().size() > known + 1; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(ms_until_diff(known + 1, 1000, 10000), 7000);
    ASSERT_TRUE(settle(0));
    EXPECT_NE(diff_calls().back().body.find("&action=push"), std::string::npos);
    EXPECT_EQ(agent_lines("type=file_diff_immediately").size(), 1u);
    EXPECT_EQ(agent_lines("type=file_diff_delay").size(), 1u);
    // The window is over: the next notice starts a diff at once again.
    manager->process_file_diff_action(notice("filediff", "notice"));
    EXPECT_TRUE(testkit::wait_until([&] { return diff_calls().size() == known + 3; }));
    ASSERT_TRUE(settle(0));
}

TEST_F(PushDiffTest, OtherTextsChangeNothing) {
    first_diff();
    const struct {
        std::string text;
        int code;
    } cases[] = {{"not json", 1},
                 {R"({"flag":"notice"})", 1},
                 {R"({"action":"","flag":"notice"})", 1},
                 {R"({"action":"filediff"})", 1},
                 {R"({"action":"filediff","flag":""})", 1},
                 {R"({"action":"filediff","flag":"other"})", 0},
                 {R"({"action":"quota","flag":"notice"})", 0}};
    const size_t known = diff_calls().size();
    for (const auto& c : cases) EXPECT_EQ(manager->process_file_diff_action(c.text), c.code) << c.text;
    EXPECT_EQ(manager->action_arrived("not json"), 0);
    advance(10000);
    EXPECT_FALSE(testkit::wait_until([&] { return diff_calls().size() > known; }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(agent_lines("type=file_diff_immediately").empty());
}

TEST_F(PushDiffTest, AStopDiffUserSendsNothingButStillCounts) {
    first_diff();
    weburl_test::app_store()->put("application", "stop_file_diff_uk", "7;1001");
    const size_t known = diff_calls().size();
    manager->process_file_diff_action(notice("filediff", "notice"));
    advance(10000);
    advance(10000);
    EXPECT_FALSE(testkit::wait_until([&] { return diff_calls().size() > known; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(agent_lines("type=file_diff_immediately").size(), 1u);
    EXPECT_EQ(agent_lines("type=file_diff_delay").size(), 1u);
    weburl_test::app_store()->erase("application", "stop_file_diff_uk");
}

}  // namespace
}  // namespace filelist_test
