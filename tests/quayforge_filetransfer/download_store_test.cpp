#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "quayforge/filetransfer/taskcache/file_download_task_cache.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database_pool.h"
#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/remote_self_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/share_file_download_cmd.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_weburl/weburl_fixture.h"
#include "base/util/unique_cfg.h"

using namespace filetransfer;

namespace {

using filelist_test::run_sqlite3;

boost::shared_ptr<FileDownloadCmd> own(uint32_t id, const std::string& name, int status = 1) {
    auto task = boost::make_shared<FileDownloadCmd>(id, false, "/d/" + name, "/home/u/" + name,
                                                    "https://data.tolmeracumbrel.com/file/x?fid=1-0-9", 100 + id, 1,
                                                    "md5" + name, "/d/" + name, "b" + name, "0", -1);
    task->set_status(status);
    return task;
}

boost::shared_ptr<ShareFileDownloadCmd> shared(uint32_t id, const std::string& name, const std::string& url,
                                               const std::string& share_url) {
    return boost::make_shared<ShareFileDownloadCmd>(id, false, "/s/" + name, "/home/u/" + name, url, 7, 2, "m",
                                                    "/s", "bs", "ctx-1", share_url);
}

// The download tables of a store file in the test's sandbox, read back with the sqlite3
// program; the pool is driven directly, the cache through its jobs on the database loop.
class DownloadStoreTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        _path = _sandbox.file("transmission.db");
    }
    void TearDown() override {
        if (_pool) _pool->close();
        if (_cache) {
            _cache->uninitialize();
            drain();
            _cache.reset();
        }
        LoopFixture::TearDown();
    }
    void open_pool() {
        _pool = boost::make_shared<FileDownloadTaskDatabasePool>(FileDownloadTaskDatabasePool::KeyProvider());
        ASSERT_EQ(_pool->initialize(_path.c_str()), 0);
    }
    void open_cache(const std::string& space = "0") {
        _cache = boost::make_shared<FileDownloadTaskCache>();
        ASSERT_EQ(_cache->initialize(), 0);
        ASSERT_EQ(_cache->init_internal_state(_path, space), 0);
        drain();
    }
    static void drain() {
        std::promise<void> done;
        base::messageloop::post_database_task([&] { done.set_value(); });
        done.get_future().wait();
    }
    std::string sql(const std::string& script) { return run_sqlite3(_path, script); }
    std::vector<TaskCmdPtr> reload(int expected = 0) {
        std::vector<TaskCmdPtr> items;
        EXPECT_EQ(_pool->select_download_items(items, "0"), expected);
        return items;
    }
    void history(std::string server, long long end, const std::string& trans, const std::string& root = "",
                 int is_dir = 0) {
        for (size_t at = server.find('\''); at != std::string::npos; at = server.find('\'', at + 2)) {
            server.insert(at, "'");
        }
        sql("INSERT INTO download_history_file(server_path, local_path, isdir, file_size, op_starttime, op_endtime, "
            "error_code, cmd_type, server_root_path, batch_id, trans_id, root_trans_id, reserved3) VALUES('" +
            server + "', '/l" + server + "', " + std::to_string(is_dir) + ", 1, 0, " + std::to_string(end) +
            ", 0, 1, '', '', '" + trans + "', '" + root + "', '');");
    }

    std::string _path;
    boost::shared_ptr<FileDownloadTaskDatabasePool> _pool;
    boost::shared_ptr<FileDownloadTaskCache> _cache;
};

}  // namespace

TEST_F(DownloadStoreTest, FreshStoreHoldsTheDownloadSchemaInWalMode) {
    open_pool();
    // name|type|notnull|default|pk of every column, in order.
    EXPECT_EQ(sql("SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || ifnull(dflt_value, '-') || "
                  "':' || pk, ',') FROM pragma_table_info('download_file');"),
              "task_id:INTEGER:1:-:1,server_path:varchar(1024):0:-:0,local_path:varchar(1024):0:-:0,status:INTEGER:0:-:0,"
              "file_size:INTEGER:0:-:0,complete_size:INTEGER:0:-:0,isdir:INTEGER:0:-:0,error_code:INTEGER:0:-:0,"
              "add_time:INTEGER:0:-:0,status_changetime:INTEGER:0:-:0,download_url:TEXT:0:-:0,cmd_type:INTEGER:0:-:0,"
              "priority:INTEGER:0:-:0,md5:TEXT:0:-:0,context:TEXT:0:-:0,server_root_path:varchar(1024):0:-:0,"
              "batch_id:varchar(1024):0:-:0,trans_id:varchar(1024):0:-:0,root_trans_id:varchar(1024):0:-:0,"
              "reserved1:INTEGER:0:0:0,reserved2:INTEGER:0:0:0,reserved3:TEXT:0:'':0,reserved4:TEXT:0:'':0,"
              "reserved5:TEXT:0:'':0\n");
    EXPECT_EQ(sql("SELECT group_concat(name || ':' || type || ':' || ifnull(dflt_value, '-'), ',') FROM "
                  "pragma_table_info('download_history_file');"),
              "server_path:varchar(1024):-,local_path:varchar(1024):-,isdir:INTEGER:-,file_size:INTEGER:-,"
              "op_starttime:INTEGER:-,op_endtime:INTEGER:-,error_code:INTEGER:-,cmd_type:INTEGER:-,"
              "server_root_path:varchar(1024):-,batch_id:varchar(1024):-,trans_id:varchar(1024):-,"
              "root_trans_id:varchar(1024):-,reserved1:INTEGER:0,reserved2:INTEGER:0,reserved3:TEXT:'',"
              "reserved4:TEXT:'',reserved5:TEXT:''\n");
    // The text columns fold case, as every store of this kind does.
    EXPECT_NE(sql("SELECT sql FROM sqlite_master WHERE name='download_file';").find("server_path varchar(1024) "
                                                                                  "COLLATE NOCASE"),
              std::string::npos);
    EXPECT_EQ(sql("SELECT name || ':' || sql FROM sqlite_master WHERE type='index' AND tbl_name LIKE 'download%' "
                  "ORDER BY name;"),
              "idxdownloadaddtime:CREATE INDEX idxdownloadaddtime on download_file( add_time )\n"
              "idxdownloadstatus:CREATE INDEX idxdownloadstatus on download_file( status )\n"
              "idxdownloadtransid:CREATE UNIQUE INDEX idxdownloadtransid on download_history_file(trans_id)\n");
    EXPECT_EQ(sql("SELECT table_name, version FROM version ORDER BY table_name;"),
              "download_file|1\ndownload_history_file|1\n");
    EXPECT_EQ(sql("PRAGMA journal_mode;"), "wal\n");
}

TEST_F(DownloadStoreTest, AStoreLackingItsHistoryTableGetsItAndKeepsItsRows) {
    sql("CREATE TABLE version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER );"
        "INSERT INTO version values('download_file', 1);"
        "CREATE TABLE download_file (task_id INTEGER NOT NULL PRIMARY KEY,server_path varchar(1024) COLLATE NOCASE, "
        "local_path varchar(1024) COLLATE NOCASE, status INTEGER,file_size INTEGER,complete_size INTEGER, isdir "
        "INTEGER,error_code INTEGER,add_time INTEGER,status_changetime INTEGER, download_url TEXT,cmd_type "
        "INTEGER,priority INTEGER,md5 TEXT,context TEXT, server_root_path varchar(1024) COLLATE NOCASE, batch_id "
        "varchar(1024) COLLATE NOCASE, trans_id varchar(1024) COLLATE NOCASE, root_trans_id varchar(1024) COLLATE "
        "NOCASE, reserved1 INTEGER DEFAULT 0,reserved2 INTEGER DEFAULT 0,reserved3 TEXT DEFAULT '',reserved4 TEXT "
        "DEFAULT '',reserved5 TEXT DEFAULT '' );"
        "INSERT INTO download_file(task_id, server_path, local_path, status, cmd_type, reserved5) "
        "VALUES(5, '/d/a', '/l/a', 3, 1, '|');");
    open_pool();
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name IN ('download_history_file', 'idxdownloadtransid');"),
              "2\n");
    EXPECT_EQ(sql("SELECT table_name FROM version ORDER BY table_name;"), "download_file\ndownload_history_file\n");
    auto task = own(5, "a", FILE_TRANS_TASK_RUNNING);
    ASSERT_EQ(_pool->complete_download_items({task}), 0);
    EXPECT_EQ(sql("SELECT server_path FROM download_history_file;"), "/d/a\n");
}

TEST_F(DownloadStoreTest, EachTaskTypeFillsItsOwnColumns) {
    open_pool();
    auto file = own(1, "f");
    file->set_fgid("fg");
    file->set_extend_info(R"({"cowork_id":"c9"})");
    auto share = shared(2, "s", "u", "https://share.tolmeracumbrel.com/s/1x?abcd");
    auto pushed = boost::make_shared<RemoteSelfFileDownloadCmd>(8, false, "/p", "/l/p", "u", 1, 8, "m", "/p", "bp",
                                                                int64_t{778899});
    auto torrent = boost::make_shared<BtFileDownloadCmd>(16, 3, "abcdef", "/l/t", "u", 5, 16, "bt");
    torrent->set_risk_level(2);
    torrent->set_detect_info("det");
    torrent->set_bt_list_count(11);
    auto folder = boost::make_shared<CompositeCmd>(20, true, "/d/dir", "/l/dir", 0, 1, "/d/dir", "bd", "tdir", "0");
    auto child = own(21, "dir/c");
    ASSERT_EQ(folder->add_cmd(child), 0);
    ASSERT_EQ(_pool->add_download_items({file, share, pushed, torrent, child}), 0);
    EXPECT_EQ(sql("SELECT task_id, cmd_type, typeof(status_changetime), reserved1, quote(reserved2), quote(reserved3), "
                  "quote(reserved4), reserved5, context FROM download_file ORDER BY task_id;"),
              "1|1|null|0|NULL|NULL|NULL|fg|{\"cowork_id\":\"c9\"}|\n"
              "2|2|null|0|NULL|NULL|NULL||{\"share_url\":\"https:\\/\\/share.tolmeracumbrel.com\\/s\\/1x?abcd\"}\n|ctx-1\n"
              "8|8|null|0|778899|NULL|NULL|||\n"
              "16|16|null|0|11|'det'|'abcdef|3|2'|||\n"
              "20|1|null|0|NULL|NULL|NULL|||\n"
              "21|1|null|0|NULL|NULL|NULL|||\n");
    // The task itself keeps its own extend info.
    EXPECT_EQ(share->get_extend_info(), "");
    // A sync download is never stored, and a finished task leaves no row.
    auto sync = boost::make_shared<FileDownloadCmd>(30, false, "/y", "/l/y", "u", 1, 4, "m", "/y", "by", "0", -1);
    ASSERT_EQ(_pool->add_download_items({sync, own(31, "done", FILE_TRANS_TASK_FINISHED)}), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM download_file WHERE task_id IN (30, 31);"), "0\n");
    folder->remove_cmd(child);
}

TEST_F(DownloadStoreTest, ReloadOrdersByStatusRebuildsFoldersAndSkipsUnreadableRows) {
    open_pool();
    auto folder = boost::make_shared<CompositeCmd>(40, true, "/d/dir", "/l/dir", 0, 1, "/d/dir", "bd", "tdir", "0");
    auto child = own(41, "dir/c", FILE_TRANS_TASK_PAUSED);
    ASSERT_EQ(folder->add_cmd(child), 0);
    ASSERT_EQ(_pool->add_download_items({own(1, "w", 1), own(2, "r", 2), own(3, "p", 3), own(5, "f", 5), child}), 0);
    folder->remove_cmd(child);
    auto torrent = boost::make_shared<BtFileDownloadCmd>(16, 3, "abcdef", "/l/t", "u", 5, 16, "bt");
    torrent->set_risk_level(2);
    auto pushed = boost::make_shared<RemoteSelfFileDownloadCmd>(8, false, "/p", "/l/p", "u", 1, 8, "m", "/p", "bp",
                                                                int64_t{4});
    ASSERT_EQ(_pool->add_download_items({torrent, pushed}), 0);
    // Rows no reader can rebuild: an unknown type, a pushed task without its server, a torrent
    // key with an empty piece and one with a file index that is no number.
    sql("UPDATE download_file SET add_time = 1000 + task_id;"
        "INSERT INTO download_file(task_id, status, cmd_type, add_time, reserved5) VALUES(90, 1, 4, 1, '|');"
        "INSERT INTO download_file(task_id, status, cmd_type, add_time, reserved2) VALUES(91, 1, 8, 1, -1);"
        "INSERT INTO download_file(task_id, status, cmd_type, add_time, reserved4) VALUES(92, 1, 16, 1, 'h||2');"
        "INSERT INTO download_file(task_id, status, cmd_type, add_time, reserved4) VALUES(93, 1, 16, 1, 'h|x|2');");
    const std::vector<TaskCmdPtr> items = reload();
    std::vector<uint32_t> ids;
    for (const auto& item : items) ids.push_back(item->get_cmd_id());
    // Failed, paused, running, waiting; oldest first within a status.
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 3, 41, 2, 1, 8, 16, 40}));
    auto rebuilt_folder = boost::dynamic_pointer_cast<CompositeCmd>(items.back());
    ASSERT_TRUE(rebuilt_folder);
    EXPECT_TRUE(rebuilt_folder->get_is_dir());
    EXPECT_EQ(rebuilt_folder->get_status(), FILE_TRANS_TASK_WAITING);
    EXPECT_EQ(items[2]->get_root_trans_id(), "tdir");
    EXPECT_EQ(items[3]->get_status(), FILE_TRANS_TASK_RUNNING);
    auto bt = boost::dynamic_pointer_cast<BtFileDownloadCmd>(items[6]);
    ASSERT_TRUE(bt);
    EXPECT_EQ(bt->get_torrent_hash(), "abcdef");
    EXPECT_EQ(bt->get_torrent_index(), 3);
    EXPECT_EQ(bt->get_risk_level(), 2);
    auto remote = boost::dynamic_pointer_cast<RemoteSelfFileDownloadCmd>(items[5]);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->get_server_id(), 4);
    std::set<unsigned int> stored;
    ASSERT_EQ(_pool->select_ids(stored), 0);
    EXPECT_EQ(stored.count(90), 1u);
}

TEST_F(DownloadStoreTest, CompletionMovesRowsIntoTheHistoryButPushedDownloadsLeaveNone) {
    open_pool();
    auto folder = boost::make_shared<CompositeCmd>(40, true, "/d/dir", "/l/dir", 0, 1, "/d/dir", "bd", "tdir", "0");
    auto child = own(41, "dir/c", FILE_TRANS_TASK_RUNNING);
    ASSERT_EQ(folder->add_cmd(child), 0);
    auto pushed = boost::make_shared<RemoteSelfFileDownloadCmd>(8, false, "/p", "/l/p", "u", 1, 8, "m", "/p", "bp",
                                                                int64_t{4});
    pushed->set_status(FILE_TRANS_TASK_RUNNING);
    ASSERT_EQ(_pool->add_download_items({child, pushed}), 0);
    sql("UPDATE download_file SET add_time = 77;");
    ASSERT_EQ(folder->remove_cmd(child), 0);
    // A task that never had a row is passed over.
    ASSERT_EQ(_pool->complete_download_items({own(99, "never"), child, pushed}), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM download_file;"), "0\n");
    EXPECT_EQ(sql("SELECT trans_id = 'tdir', isdir, op_starttime FROM download_history_file ORDER BY isdir;"),
              "0|0|77\n1|1|77\n");
    // A second completion of the same transfer keeps one row.
    ASSERT_EQ(_pool->add_download_items({child}), 0);
    ASSERT_EQ(_pool->complete_download_items({child}), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM download_history_file;"), "2\n");
}

TEST_F(DownloadStoreTest, PlayRecordsAnswerPathShareParametersOrNothing) {
    open_pool();
    auto file = own(1, "f");
    auto share = shared(2, "s", "https://data.tolmeracumbrel.com/file/x?fid=11-0-22&shareid=33",
                        "https://share.tolmeracumbrel.com/s/1x?abcd");
    auto bare = shared(3, "b", "https://data.tolmeracumbrel.com/file/x?fid=11-22", "https://share.tolmeracumbrel.com/s/1y");
    ASSERT_EQ(_pool->add_download_items({file, share, bare}), 0);
    auto ask = [&](const std::string& id) {
        boost::property_tree::ptree reply;
        EXPECT_EQ(_pool->get_download_play_item(id, reply), 0);
        std::string text = base::util::convert_ptree_to_string(reply);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    EXPECT_EQ(ask("1"), R"({"code":"1","uk":"1","fsid":"9","error_msg":"db param parse error"})");
    const std::string share_answer = ask("2");
    EXPECT_NE(share_answer.find(R"("code":"2")"), std::string::npos) << share_answer;
    EXPECT_NE(share_answer.find(R"("uk":"11","fsid":"22","shareid":"33")"), std::string::npos) << share_answer;
    EXPECT_NE(share_answer.find(R"("pwd":")"), std::string::npos) << share_answer;
    EXPECT_EQ(ask("3"), R"({"code":"1","error_msg":"db param parse error"})");
    EXPECT_EQ(ask("77"), R"({"code":"1","error_msg":"task_id is not exsit"})");
    ASSERT_EQ(_pool->add_download_play_item("1", "/play/one"), 0);
    ASSERT_EQ(_pool->add_download_play_item("1", "/play/two"), 0);
    EXPECT_EQ(ask("1"), R"({"code":"0","path":"\/play\/two"})");
    // The recorded path outlives the task's next rewrite.
    file->set_status(FILE_TRANS_TASK_PAUSED);
    ASSERT_EQ(_pool->add_download_items({file}), 0);
    EXPECT_EQ(ask("1"), R"({"code":"0","path":"\/play\/two"})");
    EXPECT_EQ(_pool->add_download_play_item("77", "/x"), 3);
}

TEST_F(DownloadStoreTest, HistoryPagesSearchAndNewestLocalPath) {
    open_pool();
    sql("CREATE TABLE transmitted (file_name TEXT, server_path TEXT, local_name TEXT, local_path TEXT, file_size "
        "INTEGER, is_directory INTEGER, add_time INTEGER, status_code INTEGER, trans_id TEXT, root_trans_id TEXT, "
        "original_type INTEGER);"
        "INSERT INTO transmitted VALUES('old.txt', '/', 'old.txt', '/home/u/', 3, 0, 50, 0, 'o1', '', 2);"
        "INSERT INTO transmitted VALUES('up.txt', '/', 'up.txt', '/home/u', 3, 0, 60, 0, 'o2', '', 1);");
    history("/d/a_b.txt", 100, "t1");
    history("/d/axb.txt", 200, "t2");
    history("/d/50%.pdf", 300, "t3");
    history("/d/it's.doc", 400, "t4");
    history("/d/folder", 500, "t5", "", 1);
    history("/d/folder/in.txt", 550, "t6", "t5");
    history("/d/a_b.txt", 600, "t7");
    boost::property_tree::ptree page;
    int total = 0;
    ASSERT_EQ(_pool->select_download_history_items("", 600, 10, page, total, "0"), 0);
    std::vector<std::string> order;
    for (const auto& item : page) order.push_back(item.second.get<std::string>("trans_id"));
    // The older client's download comes first; its upload never shows.
    EXPECT_EQ(order, (std::vector<std::string>{"o1", "t7", "t5", "t4", "t3", "t2", "t1"}));
    EXPECT_EQ(total, 7);
    EXPECT_EQ(page.front().second.get<std::string>("server_path"), "/old.txt");
    EXPECT_EQ(page.front().second.get<std::string>("local_path"), "/home/u/old.txt");
    boost::property_tree::ptree other;
    total = 0;
    ASSERT_EQ(_pool->select_download_history_items("", 300, 2, other, total, "e5"), 0);
    EXPECT_EQ(other.size(), 2u);
    EXPECT_EQ(total, 6);
    const struct {
        const char* rule;
        const char* condition;
        std::vector<std::string> found;
    } cases[] = {
        {"an empty condition lists files, newest first", "{}", {"t7", "t6", "t4", "t3", "t2", "t1"}},
        {"an underscore is no wildcard", R"({"keyword":["a_b"]})", {"t7", "t1"}},
        {"a percent sign is no wildcard", R"({"keyword":["50%"]})", {"t3"}},
        {"a quote is literal", R"({"keyword":["it's"]})", {"t4"}},
        {"an extension with a time window", R"({"file_ext":["txt"],"time":[{"from":150,"to":650}]})", {"t7", "t6", "t2"}},
        {"folders only when asked", R"({"include_dir":true,"keyword":["folder"]})", {"t6", "t5"}},
        {"the second keywords when the first find nothing", R"({"keyword":["zzz"],"keyword1":["axb"]})", {"t2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<boost::property_tree::ptree> items;
        int found = -1;
        ASSERT_EQ(_pool->search_download_history_items(c.condition, "", 0, 50, items, &found), 0);
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.get<std::string>("trans_id"));
        EXPECT_EQ(ids, c.found);
        EXPECT_EQ(found, static_cast<int>(items.size()));
    }
    std::vector<boost::property_tree::ptree> none;
    int found = 0;
    EXPECT_EQ(_pool->search_download_history_items("not json", "", 0, 5, none, &found), 3);
    std::string local;
    ASSERT_EQ(_pool->search_localpath_download_history_items("/D/A_B.txt", local), 0);
    EXPECT_EQ(local, "/l/d/a_b.txt");
    EXPECT_EQ(_pool->search_localpath_download_history_items("/nowhere", local), 3);
    EXPECT_EQ(_pool->search_localpath_download_history_items("", local), 1);
    // Removing a folder removes its files, and the older client's row of that id.
    ASSERT_EQ(_pool->remove_download_history_items({"t5", "o1", "missing"}, "0"), 0);
    EXPECT_EQ(sql("SELECT group_concat(trans_id) FROM download_history_file;"), "t1,t2,t3,t4,t7\n");
    EXPECT_EQ(sql("SELECT group_concat(trans_id) FROM transmitted;"), "o2\n");
    ASSERT_EQ(_pool->clear_history_items(), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM download_history_file; SELECT count(*) FROM transmitted;"), "0\n0\n");
}

TEST_F(DownloadStoreTest, PoolAnswersThreeBeforeOpeningAndAfterClosing) {
    _pool = boost::make_shared<FileDownloadTaskDatabasePool>(FileDownloadTaskDatabasePool::KeyProvider());
    auto check = [&](int expected) {
        std::vector<TaskCmdPtr> items;
        std::set<unsigned int> ids;
        boost::property_tree::ptree tree;
        int total = 0;
        std::string local;
        EXPECT_EQ(_pool->add_download_items({own(1, "a")}), expected);
        EXPECT_EQ(_pool->select_download_items(items, "0"), expected);
        EXPECT_EQ(_pool->select_ids(ids), expected);
        EXPECT_EQ(_pool->select_download_history_items("", 1, 1, tree, total, "0"), expected);
        EXPECT_EQ(_pool->search_localpath_download_history_items("/a", local), expected);
        EXPECT_EQ(_pool->get_download_play_item("1", tree), expected);
        EXPECT_EQ(_pool->clear_history_items(), expected);
        // Argument checks come before any connection.
        EXPECT_EQ(_pool->add_download_items({}), 7);
        EXPECT_EQ(_pool->select_download_items(items, ""), 7);
        EXPECT_EQ(_pool->search_localpath_download_history_items("", local), 1);
    };
    check(3);
    EXPECT_EQ(::access(_path.c_str(), F_OK), -1);
    ASSERT_EQ(_pool->initialize(_path.c_str()), 0);
    ASSERT_EQ(_pool->close(), 0);
    check(3);
    EXPECT_EQ(_pool->initialize(nullptr), 7);
}

TEST_F(DownloadStoreTest, CacheImportsTheOlderClientsDownloadsOnceUnderFreshIds) {
    sql("CREATE TABLE downloads (server_path TEXT, file_name TEXT, local_path TEXT, local_name TEXT, file_size "
        "INTEGER, transmitted_size INTEGER, is_directory INTEGER, error_code INTEGER, add_time INTEGER, "
        "task_update_time INTEGER, root_file TEXT, dlink TEXT, dlink_context TEXT, md5 TEXT, batch_id TEXT, "
        "trans_id TEXT, root_trans_id TEXT);"
        "INSERT INTO downloads VALUES('/', 'dir', '/home/u/', 'dir', 0, 0, 1, 0, 30, 0, '', '', '', '', 'b1', 'T1', '');"
        "INSERT INTO downloads VALUES('/dir', 'a', '/home/u/dir', 'a', 5, 2, 0, 0, 20, 0, '', 'dl', '', 'm', 'b1', "
        "'T2', 'T1');"
        "INSERT INTO downloads VALUES('/s', 'x', '/home/u', 'x', 5, 0, 0, 0, 10, 0, '', 'dl', 'ctx', 'm', 'b2', "
        "'T3', 'nobody');"
        "INSERT INTO downloads VALUES('', 'skip', '/home/u', 'skip', 5, 0, 0, 0, 5, 0, '', '', '', '', '', 'T4', '');");
    open_cache("0");
    long long plain = 0;
    ASSERT_EQ(_cache->add_download_items(&plain, {own(7, "today")}, [](long long, int code) {
        EXPECT_EQ(code, 0);
        return 0;
    }), 0);
    drain();
    auto select = [&] {
        std::vector<TaskCmdPtr> out;
        long long cookie = 0;
        EXPECT_EQ(_cache->select_download_items(&cookie, [&](long long, int code, std::vector<TaskCmdPtr> items) {
            EXPECT_EQ(code, 0);
            out = items;
            return 0;
        }), 0);
        drain();
        return out;
    };
    const std::vector<TaskCmdPtr> first = select();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(boost::dynamic_pointer_cast<CompositeCmd>(first[0]));
    EXPECT_EQ(first[0]->get_server_path(), "/dir");
    EXPECT_EQ(first[1]->get_server_path(), "/dir/a");
    EXPECT_EQ(first[1]->get_local_path(), "/home/u/dir/a");
    EXPECT_EQ(first[1]->get_root_path(), "/dir");
    EXPECT_EQ(first[1]->get_trans_size(), 2);
    EXPECT_EQ(first[2]->get_cmd_type(), 2);
    EXPECT_EQ(first[3]->get_cmd_id(), 7u);
    std::set<uint32_t> ids;
    for (const auto& task : first) ids.insert(task->get_cmd_id());
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(sql("SELECT count(*) FROM downloads;"), "0\n");
    EXPECT_EQ(select().size(), 1u);
}

TEST_F(DownloadStoreTest, CacheRefusesBadArgumentsAndAnswersPlayAndLocalPath) {
    open_cache("0");
    long long cookie = 0;
    auto ignore = [](long long, int) { return 0; };
    EXPECT_EQ(_cache->add_download_play_item(nullptr, ignore, "1", "/p"), 7);
    EXPECT_EQ(_cache->add_download_play_item(&cookie, ignore, "", "/p"), 7);
    EXPECT_EQ(_cache->add_download_play_item(&cookie, ignore, "1", ""), 7);
    EXPECT_EQ(_cache->add_download_play_item(&cookie, FileDownloadTaskCache::WriteDone(), "1", "/p"), 7);
    EXPECT_EQ(cookie, 0);
    EXPECT_EQ(_cache->search_localpath_from_download_history_items("", [](int, std::string) { return 0; }), 7);
    ASSERT_EQ(_cache->add_download_items(&cookie, {own(1, "a")}, ignore), 0);
    int play_code = -1;
    ASSERT_EQ(_cache->add_download_play_item(&cookie, [&](long long, int code) {
        play_code = code;
        return 0;
    }, "1", "/p"), 0);
    std::string path;
    ASSERT_EQ(_cache->get_download_play_item("1", &cookie, [&](long long, int code, boost::property_tree::ptree tree) {
        EXPECT_EQ(code, 0);
        path = tree.get<std::string>("path", "");
        return 0;
    }), 0);
    int local_code = -1;
    ASSERT_EQ(_cache->search_localpath_from_download_history_items("/none", [&](int code, std::string) {
        local_code = code;
        return 0;
    }), 0);
    drain();
    EXPECT_EQ(play_code, 0);
    EXPECT_EQ(path, "/p");
    EXPECT_EQ(local_code, 1005000);
    // Ids come from the store's own set, counted past every stored one.
    const uint32_t next = _cache->generate_file_download_cmd_id();
    EXPECT_NE(next, 1u);
    EXPECT_NE(_cache->generate_file_download_cmd_id(), next);
}

TEST_F(DownloadStoreTest, AnEmptySpaceIdGetsNoSelectAnswer) {
    open_cache("");
    bool answered = false;
    long long cookie = 0;
    ASSERT_EQ(_cache->select_download_items(&cookie, [&](long long, int, std::vector<TaskCmdPtr>) {
        answered = true;
        return 0;
    }), 0);
    drain();
    EXPECT_FALSE(answered);
}

// Application settings the store reads: the load cap and the share code's shift.
class DownloadStoreSettingsTest : public DownloadStoreTest {
protected:
    void SetUp() override {
        weburl_test::app_store() = std::make_shared<weburl_test::MemoryAppStore>();
        _previous = base::util::set_setting_store_source(&weburl_test::memory_stores);
        DownloadStoreTest::SetUp();
    }
    void TearDown() override {
        DownloadStoreTest::TearDown();
        base::util::set_setting_store_source(_previous);
    }
    weburl_test::MemoryAppStore& store() { return *weburl_test::app_store(); }

    base::util::SettingStoreSource _previous = nullptr;
};

TEST_F(DownloadStoreSettingsTest, TheLoadCapTrimsTheTableOnlyWhenAsked) {
    open_pool();
    ASSERT_EQ(_pool->add_download_items({own(1, "a"), own(2, "b"), own(3, "c"), own(4, "d"), own(5, "e")}), 0);
    store().put("system_limit", "download_task_load_count_max", "3");
    EXPECT_EQ(reload().size(), 5u);
    EXPECT_EQ(sql("SELECT count(*) FROM download_file;"), "5\n");
    store().put("system_limit", "clear_download_task_while_exceed_limit", "1");
    EXPECT_EQ(reload().size(), 3u);
    EXPECT_EQ(sql("SELECT count(*) FROM download_file;"), "3\n");
}

TEST_F(DownloadStoreSettingsTest, TheShareCodeIsUnscrambledWithTheShippedShift) {
    store().put("application", "share_url_caesar_shift", "17");
    open_pool();
    const std::string scrambled = base::util::caesar_encrypt("ab1z", 17);
    ASSERT_NE(scrambled, "ab1z");
    auto share = shared(2, "s", "https://data.tolmeracumbrel.com/file/x?fid=11-0-22&shareid=33",
                        "https://share.tolmeracumbrel.com/s/1x?" + scrambled);
    ASSERT_EQ(_pool->add_download_items({share}), 0);
    boost::property_tree::ptree reply;
    ASSERT_EQ(_pool->get_download_play_item("2", reply), 0);
    EXPECT_EQ(reply.get<std::string>("code"), "2");
    EXPECT_EQ(reply.get<std::string>("url"), "https://share.tolmeracumbrel.com/s/1x");
    EXPECT_EQ(reply.get<std::string>("pwd"), "ab1z");
    std::ifstream defaults(CUMBREL_DEFAULTS_XML);
    const std::string xml((std::istreambuf_iterator<char>(defaults)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("share_url_caesar_shift=\""), std::string::npos);
}

TEST_F(DownloadStoreTest, TrimmingKeepsTheNewestThousandTopLevelDownloads) {
    open_cache("0");
    std::string script = "BEGIN;";
    for (int i = 1; i <= 1001; ++i) {
        script += "INSERT INTO download_history_file(server_path, local_path, isdir, op_endtime, trans_id, "
                  "root_trans_id) VALUES('/f" + std::to_string(i) + "', '/l', " + (i == 1 ? "1" : "0") + ", " +
                  std::to_string(1000 + i) + ", 't" + std::to_string(i) + "', '');";
    }
    script += "INSERT INTO download_history_file(server_path, local_path, isdir, op_endtime, trans_id, root_trans_id) "
              "VALUES('/f1/c', '/l', 0, 5000, 'c1', 't1');"
              "INSERT INTO download_history_file(server_path, local_path, isdir, op_endtime, trans_id, root_trans_id) "
              "VALUES('/late', '/l', 0, 9999999999, 'late', '');COMMIT;";
    sql(script);
    std::promise<int> trimmed;
    base::messageloop::post_database_task([&] { trimmed.set_value(_cache->check_clear_history_items()); });
    ASSERT_EQ(trimmed.get_future().get(), 0);
    // The earliest folder and its file are gone; a record finishing after now is not counted.
    EXPECT_EQ(sql("SELECT count(*) FROM download_history_file WHERE trans_id IN ('t1', 'c1');"), "0\n");
    EXPECT_EQ(sql("SELECT count(*) FROM download_history_file;"), "1001\n");
}
