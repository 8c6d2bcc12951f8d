#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database_pool.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filelist/sqlite_program.h"

using namespace filetransfer;

namespace {

using filelist_test::run_sqlite3;

// The upload tables of a store file, filled by the sqlite3 program, read through one
// pooled connection as the cache's jobs read them.
class HistoryTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        _path = _sandbox.file("transmission.db");
        _pool = boost::make_shared<FileUploadTaskDatabasePool>(FileUploadTaskDatabasePool::KeyProvider());
        ASSERT_EQ(_pool->initialize(_path.c_str()), 0);
    }
    void TearDown() override {
        _pool->close();
        AgentFixture::TearDown();
    }
    void history(std::string server, int is_dir, long long end, const std::string& trans,
                 const std::string& root = "") {
        for (size_t at = server.find('\''); at != std::string::npos; at = server.find('\'', at + 2)) {
            server.insert(at, "'");
        }
        run_sqlite3(_path, "INSERT INTO upload_history_file(server_path, local_path, isdir, file_size, op_starttime, "
                           "op_endtime, error_code, cmd_type, local_root_path, batch_id, trans_id, root_trans_id) "
                           "VALUES('" + server + "', '/l" + server + "', " + std::to_string(is_dir) + ", 1, 0, " +
                               std::to_string(end) + ", 0, 1, '', '', '" + trans + "', '" + root + "');");
    }
    std::vector<std::string> search(const std::string& condition, int* code_out = nullptr, int count = 50) {
        std::vector<boost::property_tree::ptree> rows;
        int total = -1;
        const int code = _pool->search_upload_history_items(condition, "q", 0, count, rows, &total);
        if (code_out) *code_out = code;
        std::vector<std::string> found;
        for (const auto& row : rows) found.push_back(row.get<std::string>("trans_id"));
        if (code == 0) {
            EXPECT_EQ(total, static_cast<int>(rows.size()));
        }
        return found;
    }

    std::string _path;
    boost::shared_ptr<FileUploadTaskDatabasePool> _pool;
};

}  // namespace

TEST_F(HistoryTest, SearchConditionsSelectTheirRows) {
    history("/d/a_b.txt", 0, 100, "t1");
    history("/d/axb.txt", 0, 200, "t2");
    history("/d/50%.pdf", 0, 300, "t3");
    history("/d/50x.pdf", 0, 400, "t4");
    history("/d/it's.doc", 0, 500, "t5");
    history("/d/folder", 1, 600, "t6");
    history("/d/x/y.txt", 0, 700, "t7");
    const struct {
        const char* rule;
        const char* condition;
        std::vector<std::string> rows;
    } cases[] = {
        {"an empty condition lists files, newest first", "{}", {"t7", "t5", "t4", "t3", "t2", "t1"}},
        {"include_dir alone lists everything", R"({"include_dir":true})", {"t7", "t6", "t5", "t4", "t3", "t2", "t1"}},
        {"an underscore is no wildcard", R"({"keyword":["a_b"]})", {"t1"}},
        {"a percent sign is no wildcard", R"({"keyword":["50%"]})", {"t3"}},
        {"a slash is literal", R"({"keyword":["x/y"]})", {"t7"}},
        {"a quote stays a quote", R"({"keyword":["it's"]})", {"t5"}},
        {"empty key words add no term", R"({"keyword":["","axb"]})", {"t2"}},
        {"key words as plain text add nothing", R"({"keyword":"axb"})", {"t7", "t5", "t4", "t3", "t2", "t1"}},
        {"extensions", R"({"file_ext":["pdf"]})", {"t4", "t3"}},
        {"extension and key word both hold", R"({"file_ext":["pdf"],"keyword":["50x"]})", {"t4"}},
        {"time ranges are open and all apply", R"({"time":[{"from":100,"to":500},{"from":150,"to":900}]})",
         {"t4", "t3", "t2"}},
        {"a range with from not below to is ignored", R"({"time":[{"from":500,"to":500}]})",
         {"t7", "t5", "t4", "t3", "t2", "t1"}},
        {"the second key word set when the first finds nothing", R"({"keyword":["zzz"],"keyword1":["axb"]})", {"t2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(search(c.condition), c.rows);
    }
    const struct {
        const char* rule;
        const char* condition;
    } bad[] = {
        {"not JSON", "{keyword"},
        {"include_dir not a Boolean", R"({"include_dir":"maybe"})"},
        {"a range without to", R"({"time":[{"from":1}]})"},
        {"nested beyond the bounds", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                     "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.rule);
        std::vector<boost::property_tree::ptree> rows;
        int total = -1;
        EXPECT_EQ(_pool->search_upload_history_items(c.condition, "q", 0, 10, rows, &total), 3);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(total, -1) << "the total is not set";
    }
    EXPECT_EQ(run_sqlite3(_path, "SELECT count(*) FROM upload_history_file;"), "7\n") << "nothing written";
}

TEST_F(HistoryTest, OlderMacStoresAreImportedOnceAndTheirHistoryListedFirst) {
    run_sqlite3(_path,
                "CREATE TABLE uploads (server_path TEXT, file_name TEXT, local_path TEXT, local_name TEXT, file_size "
                "INTEGER, transmitted_size INTEGER, is_directory INTEGER, batch_id TEXT, trans_id TEXT, root_trans_id "
                "TEXT, error_code INTEGER, add_time INTEGER, task_update_time INTEGER, upload_id TEXT, root_file TEXT);"
                "INSERT INTO uploads VALUES('/apps', 'sel', '/Users/u', 'sel', 30, 0, 1, 'b', 'R', '', 0, 10, 0, '', '');"
                "INSERT INTO uploads VALUES('/apps/sel/', 'x.txt', '/Users/u/sel/', 'x.txt', 10, 4, 0, 'b', 'C1', 'R', "
                "0, 11, 0, '', '');"
                "INSERT INTO uploads VALUES('/apps/sel', 'y.txt', '/Users/u/sel', 'y.txt', 20, 0, 0, 'b', 'C2', 'R', 0, "
                "12, 0, '', '');"
                "INSERT INTO uploads VALUES('', 'skipped', '/x', 'y', 1, 0, 0, 'c', 'S', '', 0, 13, 0, '', '');"
                "CREATE TABLE transmitted (file_name TEXT, server_path TEXT, local_name TEXT, local_path TEXT, file_size "
                "INTEGER, is_directory INTEGER, add_time INTEGER, status_code INTEGER, trans_id TEXT, root_trans_id "
                "TEXT, original_type INTEGER);"
                "INSERT INTO transmitted VALUES('old.txt', '/apps', 'old.txt', '/Users/u', 5, 0, 50, 0, 'M1', '', 1);"
                "INSERT INTO transmitted VALUES('dl.txt', '/apps', 'dl.txt', '/Users/u', 5, 0, 60, 0, 'M2', '', 2);");
    std::vector<TaskCmdPtr> items;
    ASSERT_EQ(_pool->select_upload_items_from_old_client(items), 0);
    ASSERT_EQ(items.size(), 3u);
    auto folder = boost::dynamic_pointer_cast<CompositeCmd>(items[2]);
    ASSERT_TRUE(folder) << "the root row becomes a directory task";
    EXPECT_EQ(folder->get_trans_id(), "R");
    EXPECT_EQ(items[0]->get_server_path(), "/apps/sel/y.txt");
    EXPECT_EQ(items[1]->get_local_path(), "/Users/u/sel/x.txt");
    EXPECT_EQ(items[1]->get_root_path(), "/Users/u/sel") << "children take the root's local path";
    EXPECT_EQ(items[1]->get_trans_size(), 4);
    ASSERT_EQ(_pool->clear_upload_items_from_old_client(), 0);
    EXPECT_EQ(run_sqlite3(_path, "SELECT count(*) FROM uploads;"), "0\n");

    // The current store's own history follows the older client's rows.
    run_sqlite3(_path, "INSERT INTO upload_history_file(server_path, local_path, isdir, file_size, op_starttime, "
                       "op_endtime, error_code, cmd_type, local_root_path, batch_id, trans_id, root_trans_id) "
                       "VALUES('/apps/new.txt', '/l/new.txt', 0, 1, 0, 70, 0, 1, '', '', 'N1', '');");
    boost::property_tree::ptree rows;
    int total = 0;
    ASSERT_EQ(_pool->select_upload_history_items("", 1000, 10, rows, total), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.begin()->second.get<std::string>("trans_id"), "M1");
    EXPECT_EQ(rows.begin()->second.get<std::string>("server_root_path"), "/apps/old.txt");
    EXPECT_EQ(std::next(rows.begin())->second.get<std::string>("trans_id"), "N1");
    EXPECT_EQ(total, 3) << "the older count includes downloads of that level";

    std::vector<std::string> ids{"M1"};
    ASSERT_EQ(_pool->remove_upload_history_items(ids), 0);
    EXPECT_EQ(run_sqlite3(_path, "SELECT trans_id FROM transmitted;"), "M2\n") << "removed from the older table too";
    ids = {"N1"};
    ASSERT_EQ(_pool->remove_upload_history_items(ids), 0);
    ASSERT_EQ(_pool->clear_history_items(), 0);
    EXPECT_EQ(run_sqlite3(_path, "SELECT count(*) FROM transmitted;"), "0\n") << "cleared together, downloads too";
}

TEST_F(HistoryTest, TrimmingKeepsTheNewestThousandTopLevelRows) {
    std::string script = "BEGIN;";
    for (int i = 0; i < 1001; ++i) {
        script += "INSERT INTO upload_history_file(server_path, local_path, isdir, file_size, op_starttime, op_endtime, "
                  "error_code, cmd_type, trans_id, root_trans_id) VALUES('/f', '/l', 0, 1, 0, " +
                  std::to_string(1000 + i) + ", 0, 1, 'T" + std::to_string(i) + "', '');";
    }
    script += "INSERT INTO upload_history_file(server_path, local_path, isdir, file_size, op_starttime, op_endtime, "
              "error_code, cmd_type, trans_id, root_trans_id) VALUES('/c', '/l', 0, 1, 0, 5, 0, 1, 'child', 'T0');"
              "COMMIT;";
    run_sqlite3(_path, script);
    boost::property_tree::ptree rows;
    int total = 0;
    ASSERT_EQ(_pool->select_upload_history_items("", 4102444800LL, 2147483647, rows, total), 0);
    ASSERT_EQ(rows.size(), 1001u);
    std::vector<std::string> oldest{rows.rbegin()->second.get<std::string>("trans_id")};
    EXPECT_EQ(oldest[0], "T0");
    ASSERT_EQ(_pool->remove_upload_history_items(oldest), 0);
    EXPECT_EQ(run_sqlite3(_path, "SELECT count(*) FROM upload_history_file;"), "1000\n") << "the row and its child";
}
