#include <sys/stat.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "base/messageloop/message_loop_manager.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_cache.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database_pool.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filelist/sqlite_program.h"

using namespace filetransfer;

namespace filetransfer {
extern const char* const kUploadTablesScript;
}

namespace {

using filelist_test::run_sqlite3;

boost::shared_ptr<FileUploadCmd> upload_task(uint32_t id, const std::string& name, const std::string& root = "",
                                             const std::string& batch = "") {
    const std::string local = (root.empty() ? "/home/u" : root) + "/" + name;
    return boost::make_shared<FileUploadCmd>(id, false, "/apps/" + name, local, "/apps", 1000 + id, 0, 1, 0,
                                             root.empty() ? local : root, "", batch, "0");
}

// A store on a file of the test's sandbox, driven through the cache as the transfer manager
// drives it; answers are collected from the database loop.
class StoreTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        _path = _sandbox.file("transmission.db");
        _cache = boost::make_shared<FileUploadTaskCache>();
        ASSERT_EQ(_cache->initialize(), 0);
    }
    void TearDown() override {
        _cache->uninitialize();
        drain();
        _cache.reset();
        LoopFixture::TearDown();
    }
    void open(const std::string& cid = "0") {
        ASSERT_EQ(_cache->init_internal_state(_path, cid), 0);
        drain();
    }
    // Waits for every job posted to the database loop so far.
    static void drain() {
        std::promise<void> done;
        base::messageloop::post_database_task([&] { done.set_value(); });
        done.get_future().wait();
    }
    std::string sql(const std::string& script) { return run_sqlite3(_path, script); }
    FileUploadTaskCache::WriteDone record_write() {
        return [this](long long cookie, int code) {
            std::lock_guard<std::mutex> lock(_mutex);
            _writes.emplace_back(cookie, code);
            return 0;
        };
    }
    std::vector<TaskCmdPtr> select() {
        std::vector<TaskCmdPtr> out;
        long long cookie = 0;
        EXPECT_EQ(_cache->select_upload_items(&cookie, [&](long long, int code, std::vector<TaskCmdPtr> items) {
            EXPECT_EQ(code, 0);
            out = items;
            return 0;
        }), 0);
        drain();
        return out;
    }

    std::string _path;
    boost::shared_ptr<FileUploadTaskCache> _cache;
    std::mutex _mutex;
    std::vector<std::pair<long long, int>> _writes;
};

}  // namespace

TEST_F(StoreTest, FreshStoreHasExactlyTheSchemaInWalModeAndIsPrivate) {
    open();
    const std::string dump = sql("SELECT sql || ';' FROM sqlite_master WHERE name LIKE '%upload%' ORDER BY rowid;");
    std::string script = kUploadTablesScript;
    for (const char* table : {"CREATE TABLE upload_file (", "CREATE TABLE upload_history_file (",
                              "CREATE INDEX idxuploadstatus", "CREATE INDEX idxuploadaddtime",
                              "CREATE UNIQUE INDEX idxuploadtransid"}) {
        const size_t at = script.find(table);
        ASSERT_NE(at, std::string::npos);
        const std::string statement = script.substr(at, script.find(';', at) - at);
        EXPECT_NE(dump.find(statement + ";"), std::string::npos) << statement;
    }
    EXPECT_EQ(sql("SELECT table_name, version FROM version ORDER BY table_name;"),
              "upload_file|1\nupload_history_file|1\n");
    EXPECT_EQ(sql("PRAGMA journal_mode;"), "wal\n");
    struct stat info {};
    ASSERT_EQ(::stat(_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, WritesMadeBeforeTheLoopRunsGoInOneStoreCall) {
    open();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    base::messageloop::post_database_task([gate] { gate.wait(); });
    long long cookies[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(_cache->add_upload_items(&cookies[i], {upload_task(10 + i, "f" + std::to_string(i))}, record_write()),
                  0);
    }
    long long untouched = 77;
    EXPECT_EQ(_cache->add_upload_items(&untouched, {}, record_write()), 7);
    EXPECT_EQ(untouched, 77) << "a refused request takes no cookie";
    release.set_value();
    drain();
    EXPECT_EQ(_cache->store_write_calls(), 1);
    EXPECT_EQ(sql("SELECT count(*) FROM upload_file;"), "3\n");
    std::lock_guard<std::mutex> lock(_mutex);
    ASSERT_EQ(_writes.size(), 3u);
    EXPECT_EQ(_writes[0], std::make_pair(1LL, 0));
    EXPECT_EQ(_writes[1], std::make_pair(2LL, 0));
}

TEST_F(StoreTest, DirectoryRowsFollowTheirChildrenIntoTheHistory) {
    open();
    auto dir = boost::make_shared<CompositeCmd>(50, true, "", "", 0, 1, "/home/u/sel", "b1", "", "0");
    auto a = upload_task(51, "a.txt", "/home/u/sel", "b1");
    auto b = upload_task(52, "b.txt", "/home/u/sel", "b1");
    dir->add_cmd(a);
    dir->add_cmd(b);
    long long cookie = 0;
    _cache->add_upload_items(&cookie, {a, b}, record_write());
    drain();
    EXPECT_EQ(sql("SELECT task_id FROM upload_file ORDER BY task_id;"), "50\n51\n52\n");

    // Reading back gives the directory in place of its row, the children as they were.
    const auto restored = select();
    ASSERT_EQ(restored.size(), 3u);
    int directories = 0;
    for (const auto& task : restored) directories += boost::dynamic_pointer_cast<CompositeCmd>(task) ? 1 : 0;
    EXPECT_EQ(directories, 1);

    a->set_status(4);
    dir->remove_cmd(a);
    _cache->complete_upload_items(&cookie, {a}, record_write());
    drain();
    EXPECT_EQ(sql("SELECT task_id FROM upload_file ORDER BY task_id;"), "50\n52\n");
    EXPECT_EQ(sql("SELECT count(*) FROM upload_history_file;"), "2\n") << "the child and its directory";

    int total = -1;
    size_t rows = 99;
    _cache->select_upload_history_items(dir->get_trans_id(), 4102444800LL, 0, &cookie,
                                        [&](long long, int code, boost::property_tree::ptree& page, int count) {
                                            EXPECT_EQ(code, 0);
                                            rows = page.size();
                                            total = count;
                                            return 0;
                                        });
    drain();
    EXPECT_EQ(rows, 0u) << "count 0 asks for the total only";
    EXPECT_EQ(total, 1);

    b->set_status(0);
    dir->remove_cmd(b);
    _cache->remove_upload_items(&cookie, {b}, record_write());
    drain();
    EXPECT_EQ(sql("SELECT count(*) FROM upload_file;"), "0\n") << "the emptied directory's row goes too";
    a->set_root_cmd(TaskCmdPtr());
    b->set_root_cmd(TaskCmdPtr());
}

TEST_F(StoreTest, PendingWritesDoNotReachTheNextUsersStore) {
    open();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    base::messageloop::post_database_task([gate] { gate.wait(); });
    long long cookie = 0;
    _cache->add_upload_items(&cookie, {upload_task(1, "mine.txt")}, record_write());
    _cache->clear_internal_state();
    const std::string first = _path;
    _path = _sandbox.file("other.db");
    ASSERT_EQ(_cache->init_internal_state(_path, "0"), 0);
    release.set_value();
    drain();
    EXPECT_EQ(sql("SELECT count(*) FROM upload_file;"), "0\n");
    EXPECT_EQ(run_sqlite3(first, "SELECT count(*) FROM upload_file;"), "0\n");
    std::lock_guard<std::mutex> lock(_mutex);
    EXPECT_TRUE(_writes.empty()) << "no answer for a request of the signed-out user";
}

TEST_F(StoreTest, OneDamagedRowIsSkippedTheOthersComeBack) {
    open();
    long long cookie = 0;
    _cache->add_upload_items(&cookie, {upload_task(1, "a"), upload_task(2, "b"), upload_task(3, "c")}, record_write());
    drain();
    sql("UPDATE upload_file SET status='broken', task_id=-5 WHERE task_id=2;");
    const auto restored = select();
    std::set<uint32_t> ids;
    for (const auto& task : restored) ids.insert(task->get_cmd_id());
    EXPECT_EQ(ids, (std::set<uint32_t>{1, 3}));
    EXPECT_EQ(records_with("select_upload_items row skipped").size(), 1u);
}

TEST_F(StoreTest, IdsFollowTheClockAndSkipStoredOnes) {
    const uint32_t now = static_cast<uint32_t>(::time(nullptr));
    // Ids the store holds around the current second are never handed out again.
    open();
    long long cookie = 0;
    _cache->add_upload_items(&cookie, {upload_task(now + 5, "a"), upload_task(now + 6, "b")}, record_write());
    drain();
    _cache->clear_internal_state();
    open();
    std::set<uint32_t> handed;
    for (int i = 0; i < 10; ++i) handed.insert(_cache->generate_file_upload_cmd_id());
    EXPECT_EQ(handed.size(), 10u);
    EXPECT_EQ(handed.count(now + 5) + handed.count(now + 6), 0u);
}

TEST_F(StoreTest, TheTrimmingTimerKeepsTheNewestThousandRows) {
    open();
    std::string script = "BEGIN;";
    for (int i = 0; i < 1002; ++i) {
        script += "INSERT INTO upload_history_file(server_path, local_path, isdir, file_size, op_starttime, op_endtime, "
                  "error_code, cmd_type, trans_id, root_trans_id) VALUES('/f', '/l', 0, 1, 0, " +
                  std::to_string(1000 + i) + ", 0, 1, '" + (i == 0 ? std::string() : "T" + std::to_string(i)) +
                  "', '');";
    }
    sql(script + "COMMIT;");
    BrowserCode code = -1;
    base::messageloop::post_database_task([&] { code = _cache->check_clear_history_items(); });
    drain();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sql("SELECT count(*) FROM upload_history_file;"), "1001\n")
        << "the oldest row without an id is logged and kept, the next oldest goes";
    EXPECT_EQ(sql("SELECT count(*) FROM upload_history_file WHERE trans_id='T1';"), "0\n");
    EXPECT_EQ(records_with("check_clear_history_items empty trans_id").size(), 1u);
}

TEST_F(StoreTest, StartingAndStoppingRepeatedlyWithWorkInFlight) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(_cache->init_internal_state(_path, "0"), 0);
        long long cookie = 0;
        _cache->add_upload_items(&cookie, {upload_task(round + 1, "r" + std::to_string(round))}, record_write());
        _cache->select_upload_items(&cookie, {});
        _cache->clear_internal_state();
    }
    drain();
    // An open of a sign-in that ended before the loop reached it is skipped: open once more.
    open();
    EXPECT_LE(std::stoi(sql("SELECT count(*) FROM upload_file;")), 20);
}

TEST_F(StoreTest, AMoveToTheHistoryThatRollsBackIsReported) {
    open();
    long long cookie = 0;
    auto a = upload_task(1, "a");
    auto b = upload_task(2, "b");
    _cache->add_upload_items(&cookie, {a, b}, record_write());
    drain();
    // The second history row cannot be written: the whole move must roll back and say so.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON upload_history_file WHEN NEW.trans_id = '" + b->get_trans_id() +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _writes.clear();
    }
    a->set_status(4);
    b->set_status(4);
    _cache->complete_upload_items(&cookie, {a, b}, record_write());
    drain();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ASSERT_EQ(_writes.size(), 1u);
        EXPECT_EQ(_writes[0].second, 1005000);
    }
    EXPECT_EQ(sql("SELECT count(*) FROM upload_file;"), "2\n") << "both rows stay unfinished";
    EXPECT_EQ(sql("SELECT count(*) FROM upload_history_file;"), "0\n");
}

TEST_F(StoreTest, TheOlderMacClientsUploadsComeOnceUnderNewIds) {
    open();
    sql("CREATE TABLE uploads (server_path TEXT, file_name TEXT, local_path TEXT, local_name TEXT, file_size INTEGER, "
        "transmitted_size INTEGER, is_directory INTEGER, batch_id TEXT, trans_id TEXT, root_trans_id TEXT, error_code "
        "INTEGER, add_time INTEGER, task_update_time INTEGER, upload_id TEXT, root_file TEXT);"
        "INSERT INTO uploads VALUES('/apps', 'a.txt', '/Users/u', 'a.txt', 10, 0, 0, 'b1', 'A', '', 0, 1, 0, '', '');"
        "INSERT INTO uploads VALUES('/apps', 'b.txt', '/Users/u', 'b.txt', 20, 5, 0, 'b2', 'B', '', 0, 2, 0, '', '');");
    long long cookie = 0;
    _cache->add_upload_items(&cookie, {upload_task(7, "mine.txt")}, record_write());
    drain();
    const auto first = select();
    ASSERT_EQ(first.size(), 3u) << "the older tasks first, then the store's own";
    EXPECT_EQ(first[0]->get_trans_id(), "B");
    EXPECT_EQ(first[1]->get_trans_id(), "A");
    EXPECT_NE(first[0]->get_cmd_id(), 0u);
    EXPECT_NE(first[0]->get_cmd_id(), first[1]->get_cmd_id());
    EXPECT_EQ(first[2]->get_cmd_id(), 7u);
    EXPECT_EQ(sql("SELECT count(*) FROM uploads;"), "0\n");
    const auto second = select();
    ASSERT_EQ(second.size(), 1u) << "imported once";
    EXPECT_EQ(second[0]->get_cmd_id(), 7u);
}
