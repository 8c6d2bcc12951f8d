// Metas, folder create, delete, copy, move, rename and the task query: replies of the
// service and literal bodies, each request completed once.
#include <boost/make_shared.hpp>

#include "quayforge/filelist/filelist_processor/file_copy_processor.h"
#include "quayforge/filelist/filelist_processor/file_create_processor.h"
#include "quayforge/filelist/filelist_processor/file_delete_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/file_metas_processor.h"
#include "quayforge/filelist/filelist_processor/file_move_processor.h"
#include "quayforge/filelist/filelist_processor/file_rename_processor.h"
#include "quayforge/filelist/filelist_processor/file_task_query_processor.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {
namespace {

class FileOperation : public ProcessorFixture {
protected:
    template <typename T>
    boost::shared_ptr<T> prepared(boost::shared_ptr<T> p) {
        p->set_retry_interval_for_test(5);
        return p;
    }
    boost::shared_ptr<filelist::FileMetasProcessor> metas(std::vector<std::string> paths) {
        auto p = prepared(boost::make_shared<filelist::FileMetasProcessor>(31, callback()));
        EXPECT_EQ(p->set_arr_server_path(std::move(paths)), 0);
        return p;
    }
    template <typename T>
    boost::shared_ptr<T> control(const std::string& input, bool async = false) {
        auto p = prepared(boost::make_shared<T>(32, callback()));
        EXPECT_EQ(p->init(input, async), 0);
        return p;
    }
    // Answers the next call of an endpoint with a literal body.
    void answer(const char* endpoint, const std::string& body, int status = 0) {
        service.faults().clear();
        service.calls().clear();
        nlohmann::json rule = {{"endpoint", endpoint}, {"body", body}};
        if (status) rule["status"] = status;
        fault(rule);
    }
};

TEST_F(FileOperation, MetasAnswerTheFoundPathsOnce) {
    ASSERT_EQ(service.put_file("1001", "0", "/docs/a b.txt", "abc"), 0);
    admin("put", {{"uk", "1001"}, {"path", "/docs/dir"}, {"isdir", true}});
    Completion done = run(metas({"/docs/a b.txt", "/missing", "/docs/dir"}));
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.error, 0) << "a top-level 12 counts as success";
    const auto records = children(done.tree);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].get("server_path", ""), "/docs/a b.txt");
    EXPECT_EQ(records[0].get("is_dir", ""), "false");
    EXPECT_EQ(records[0].get("size", ""), "3");
    EXPECT_EQ(records[1].get("is_dir", ""), "true");
    EXPECT_EQ(json_of(records[0]).find("{\"server_mtime\":"), 0u);
    EXPECT_NE(records[0].get("fid", "0"), "0");

    struct Row {
        const char* rule;
        std::string body;
        int error;
        std::size_t records;
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"0 without info completes with no records", R"({"errno":0})", 0, 0, 1},
        {"12 with a mix keeps the entries of errno 0",
         R"({"errno":12,"info":[{"errno":0,"path":"/a","fs_id":1},{"errno":-9,"path":"/b"},{"path":"/c"}]})", 0, 1, 1},
        {"a refusal with info completes once with the refusal", R"({"errno":-6,"info":[{"errno":0,"path":"/a"}]})", -6,
         0, 1},
        {"info without errno is no reply", R"({"info":[{"errno":0,"path":"/a"}]})", 99999, 0, 3},
        {"an entry that does not convert gives an empty record",
         R"({"errno":0,"info":[{"errno":0,"path":"/a","size":"big"}]})", 0, 1, 1},
        {"not JSON", "<html>", 99998, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        answer("api/filemetas", row.body);
        done = run(metas({"/a"}));
        EXPECT_EQ(done.count, 1);
        EXPECT_EQ(done.error, row.error);
        EXPECT_EQ(done.tree.size(), row.records);
        EXPECT_EQ(calls("api/filemetas").size(), row.requests);
    }
    EXPECT_EQ(metas({"/a"})->set_arr_server_path({}), 7);
}

TEST_F(FileOperation, FolderCreateAnswersTheNewFolderOrOneError) {
    auto create = [&](const std::string& path, int type = 2) {
        return prepared(boost::make_shared<filelist::FileCreateProcessor>(path, 1001, false, type, 33, callback()));
    };
    Completion done = run(create("/a/New folder"));
    ASSERT_EQ(done.error, 0);
    EXPECT_EQ(done.tree.get("name", ""), "New folder");
    EXPECT_EQ(done.tree.get("isdir", ""), "true");
    done = run(create("/a/New folder", 32));
    EXPECT_EQ(done.error, -8) << "the backup's create fails on a taken name";

    struct Row {
        const char* rule;
        std::string body;
        int status;
        int error;
        std::string tree;
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"the least reply", R"({"errno":0,"fs_id":5,"ctime":1,"mtime":2,"status":0,"isdir":1,"path":"/a/New folder"})", 0, 0,
         R"({"fs_id":"5","ctime":"1","mtime":"2","revision":"0","category":"0","status":"false","isdir":"true","path":"/a/New folder","name":"New folder","errmsg":""})",
         1},
        {"a path without a slash is its own name", R"({"errno":0,"fs_id":5,"ctime":1,"mtime":2,"status":1,"isdir":true,"path":"x"})",
         0, 0,
         R"({"fs_id":"5","ctime":"1","mtime":"2","revision":"0","category":"0","status":"true","isdir":"true","path":"x","name":"x","errmsg":""})",
         1},
        {"a status that is no flag", R"({"errno":0,"fs_id":5,"ctime":1,"mtime":2,"status":2,"isdir":1,"path":"/x"})", 0, 99998,
         "\"\"", 3},
        {"no errno", R"({"fs_id":5})", 0, 99999, "\"\"", 3},
        {"a refusal outside the final codes is asked again", R"({"errno":-7})", 0, -7, "\"\"", 3},
        {"a refusal in a failed transfer", R"({"errno":31045})", 400, 31045, "\"\"", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        answer("api/create", row.body, row.status);
        done = run(create("/a/b"));
        EXPECT_EQ(done.count, 1);
        EXPECT_EQ(done.error, row.error);
        EXPECT_EQ(json_of(done.tree), row.tree);
        EXPECT_EQ(calls("api/create").size(), row.requests);
    }
}

TEST_F(FileOperation, DeleteAnswersEachPathsVerdict) {
    ASSERT_EQ(service.put_file("1001", "0", "/x", "x"), 0);
    auto deletion = [&](const std::string& input) {
        auto p = prepared(boost::make_shared<filelist::FileDeleteProcessor>(34, callback(), false));
        EXPECT_EQ(p->init_delete_files(input), 0);
        return p;
    };
    Completion done = run(deletion(R"({"files":[{"server_path":"/x","is_dir":0},{"server_path":"/y","is_dir":0}]})"));
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.error, 12);
    EXPECT_EQ(json_of(done.tree.get_child("files")),
              R"([{"error":"0","server_path":"/x","msg":""},{"error":"-9","server_path":"/y","msg":""}])");

    answer("api/filemanager", R"({"errno":0,"errmsg":"done","info":[{"errno":0,"path":"/a"},{"errno":-9,"path":"/b"}]})");
    done = run(deletion(R"({"files":[{"server_path":"/a","is_dir":0}]})"));
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(json_of(done.tree.get_child("files")),
              R"([{"error":"0","server_path":"/a","msg":"done"},{"error":"-9","server_path":"/b","msg":"done"}])");
    EXPECT_EQ(done.tree.get("errmsg", ""), "done") << "the reply's own keys stay";

    answer("api/filemanager", R"({"errno":0})");
    done = run(deletion(R"({"files":[{"server_path":"/a","is_dir":0}]})"));
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.error, 99998);
    EXPECT_EQ(calls("api/filemanager").size(), 3u);

    auto partial = boost::make_shared<filelist::FileDeleteProcessor>(35, callback(), false);
    EXPECT_EQ(partial->init_delete_files(R"({"files":[{"server_path":"/a","is_dir":1},{"server_path":"/b","is_dir":"yes"}]})"), 2);
    EXPECT_EQ(partial->init_delete_files("{}"), 0);
    std::string body;
    ASSERT_EQ(partial->get_param(body), 0);
    EXPECT_EQ(body, R"(filelist=["%2fa"])") << "entries before the unreadable one stay";
}

TEST_F(FileOperation, CopyMoveAndRenameReportEveryEntry) {
    ASSERT_EQ(service.put_file("1001", "0", "/a/x.txt", "x"), 0);
    admin("put", {{"uk", "1001"}, {"path", "/b"}, {"isdir", true}});
    Completion done = run(control<filelist::FileCopyProcessor>(
        R"([{"srcpath":"/a/x.txt","dstpath":"/b/y.txt","isdir":0},{"srcpath":"/a/none","dstpath":"/b/none","isdir":0}])"));
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.error, 12);
    EXPECT_EQ(json_of(done.tree), R"([{"server_path":"/a/x.txt","error_no":"0","server_revision":"0"},)"
                                  R"({"server_path":"/a/none","error_no":"-9","server_revision":"0"}])");
    EXPECT_TRUE(service.store().find("u1001", "/b/y.txt"));

    done = run(control<filelist::FileRenameProcessor>(R"([{"srcpath":"/b/y.txt","dstpath":"/b/z&=+.txt","isdir":0}])"));
    EXPECT_EQ(done.error, 0);
    EXPECT_TRUE(service.store().find("u1001", "/b/z&=+.txt")) << "names with form characters arrive whole";

    // A list the service runs as a task: every entry carries the task id, which the task query takes.
    done = run(control<filelist::FileMoveProcessor>(R"([{"srcpath":"/a/x.txt","dstpath":"/b/x.txt","isdir":0}])", true));
    EXPECT_EQ(done.error, 0);
    const auto entries = children(done.tree);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].get("error_no", ""), "1200000");
    const std::string task = entries[0].get("taskid", "");
    ASSERT_FALSE(task.empty());
    auto query = prepared(boost::make_shared<filelist::FileTaskQueryProcessor>(36, callback()));
    query->initialize("0", task);
    done = run(query);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.tree.get("status", ""), "success");
    EXPECT_EQ(done.tree.get("task_errno", ""), "0");

    struct Row {
        const char* rule;
        std::string body;
        int error;
        std::string tree;
        std::size_t requests;
    };
    const std::string two = R"([{"srcpath":"/p","dstpath":"/q/p","isdir":0},)"
                            R"({"srcpath":"/r","dstpath":"/q/r","isdir":0,"revision":3,"srcowneruk":1,"dstowneruk":1}])";
    const std::vector<Row> rows = {
        {"12 naming only the first entry", R"({"errno":12,"info":[{"errno":0,"path":"/p","cur_revision":"42"}]})", 12,
         R"([{"server_path":"/p","error_no":"0","server_revision":"42"},{"server_path":"/r","error_no":"1200000","server_revision":"3"}])",
         1},
        {"a task id keeps every entry open and names the task",
         R"({"errno":0,"taskid":77,"info":[]})", 0,
         R"([{"server_path":"/p","error_no":"1200000","server_revision":"0","taskid":"77"},{"server_path":"/r","error_no":"1200000","server_revision":"3","taskid":"77"}])",
         1},
        {"a refusal is asked again, then given", R"({"errno":-8})", -8, "\"\"", 3},
        {"no errno", R"({"info":[]})", 99998, "\"\"", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        answer("api/filemanager", row.body);
        done = run(control<filelist::FileMoveProcessor>(two));
        EXPECT_EQ(done.count, 1);
        EXPECT_EQ(done.error, row.error);
        EXPECT_EQ(json_of(done.tree), row.tree);
        EXPECT_EQ(calls("api/filemanager").size(), row.requests);
    }
    answer("api/taskquery", R"({"errno":12,"status":"running"})");
    query = prepared(boost::make_shared<filelist::FileTaskQueryProcessor>(37, callback()));
    query->initialize("0", "9");
    done = run(query);
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.error, 12);
    EXPECT_EQ(done.tree.get("status", ""), "running");
    EXPECT_EQ(calls("api/taskquery").size(), 1u);
}

TEST_F(FileOperation, ACancelledTransferEndsWithItsErrorAndNothingElse) {
    struct Row {
        const char* name;
        boost::shared_ptr<base::BaseProcessor> processor;
        int error;
    };
    auto list = boost::make_shared<filelist::FileListProcessor>(41, callback());
    const std::vector<Row> rows = {
        {"create", boost::make_shared<filelist::FileCreateProcessor>("/a", 1, false, 2, 42, callback()), 1000000},
        {"delete", boost::make_shared<filelist::FileDeleteProcessor>(43, callback(), false), 1000000},
        {"copy", boost::make_shared<filelist::FileCopyProcessor>(44, callback()), 1000000},
        {"list", list, 99999},
        {"metas", boost::make_shared<filelist::FileMetasProcessor>(45, callback()), 99999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int error = 0;
        EXPECT_EQ(row.processor->process_request_complete(1, HTTP_TASK_RESULT_CANCELLED, 0, 0, 0, "", &error), 0);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(row.processor->process_request_complete(1, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, "{}", nullptr), 7);
    }
    EXPECT_EQ(last.count, 0);
}

}  // namespace
}  // namespace filelist_test
