// What every processor sends, read back from the service's call log: path, query order and
// body bytes (the common query left out).
#include <functional>

#include <boost/make_shared.hpp>

#include "quayforge/filelist/filelist_processor/file_copy_processor.h"
#include "quayforge/filelist/filelist_processor/file_create_processor.h"
#include "quayforge/filelist/filelist_processor/file_delete_processor.h"
#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/filelist/filelist_processor/file_diff_work_space_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_by_category_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/file_metas_processor.h"
#include "quayforge/filelist/filelist_processor/file_move_processor.h"
#include "quayforge/filelist/filelist_processor/file_rename_processor.h"
#include "quayforge/filelist/filelist_processor/file_task_query_processor.h"
#include "quayforge/filelist/filelist_processor/folder_list_processor.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {
namespace {

using Callback = base::BaseProcessor::Callback;
using Make = std::function<boost::shared_ptr<base::BaseProcessor>(Callback)>;

struct Golden {
    const char* name;
    Make make;
    const char* endpoint;
    std::vector<std::string> lines;  // one per request, in order
    std::vector<std::string> bodies;
};

template <typename T>
boost::shared_ptr<T> listing(Callback cb, const std::string& dir, int start, int count, int sort, bool desc) {
    auto p = boost::make_shared<T>(1, cb);
    EXPECT_EQ(p->set_parent_path(dir), 0);
    EXPECT_EQ(p->set_start(start), 0);
    EXPECT_EQ(p->set_count(count), 0);
    EXPECT_EQ(p->set_sort_option(sort, desc), 0);
    return p;
}

boost::shared_ptr<base::BaseProcessor> diff(Callback cb, const std::string& cursor, int type, bool workspace) {
    boost::shared_ptr<filelist::FileDiffProcessor> p =
        workspace ? boost::make_shared<filelist::WorkSpaceFileDiffProcessor>(2, cb)
                  : boost::make_shared<filelist::FileDiffProcessor>(2, cb);
    p->set_cursor(cursor);
    p->set_diff_type(type);
    return p;
}

boost::shared_ptr<base::BaseProcessor> category(Callback cb, const std::string& categories, const std::string& extra) {
    auto p = boost::make_shared<filelist::FileListByCategoryProcessor>(3, cb);
    EXPECT_EQ(p->init(categories, extra, 0, 10, 0, true), 0);
    return p;
}

template <typename T>
boost::shared_ptr<base::BaseProcessor> control(Callback cb, const std::string& input, bool async) {
    auto p = boost::make_shared<T>(4, cb);
    EXPECT_EQ(p->init(input, async), 0);
    return p;
}

boost::shared_ptr<base::BaseProcessor> deletion(Callback cb, const std::string& input) {
    auto p = boost::make_shared<filelist::FileDeleteProcessor>(5, cb, false);
    EXPECT_EQ(p->init_delete_files(input), 0);
    return p;
}

class RequestGolden : public ProcessorFixture {};

TEST_F(RequestGolden, EveryProcessorSendsItsUrlQueryOrderAndBody) {
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/big/f%03d.txt", i);
        ASSERT_EQ(service.put_file("1001", "0", name, "x"), 0);
    }
    ASSERT_EQ(service.put_file("1001", "0", "/docs/a.txt", "a"), 0);
    const std::string space = " ";
    const std::vector<Golden> rows = {
        {"a window across two pages asks for the page of start, then the next one",
         [](Callback cb) { return listing<filelist::FileListProcessor>(cb, "/big", 150, 100, 0, true); }, "api/list",
         {"/api/list?dir=%2fbig&page=2&num=100&desc=1&order=name",
          "/api/list?dir=%2fbig&page=3&num=100&desc=1&order=name"},
         {space, space}},
        {"the workspace root before first use asks to initialise it",
         [](Callback cb) {
             auto p = listing<filelist::FileListProcessor>(cb, "/_zdx_.workspace", 0, 10, 1, false);
             p->set_init_work_space(true);
             return p;
         },
         "api/list", {"/api/list?dir=%2f%5fzdx%5f%2eworkspace&page=1&num=10&workspace_init=1&product_type=workspace&desc=0&order=size"},
         {space}},
        {"sort type 3 goes out as name, and skip default order sends only the direction",
         [](Callback cb) {
             auto p = listing<filelist::FileListProcessor>(cb, "/docs", 0, 10, 3, true);
             p->set_skip_default_order(false);
             return p;
         },
         "api/list", {"/api/list?dir=%2fdocs&page=1&num=10&desc=1&order=name"}, {space}},
        {"skip default order",
         [](Callback cb) {
             auto p = listing<filelist::FileListProcessor>(cb, "/docs", 0, 10, 2, true);
             p->set_skip_default_order(true);
             return p;
         },
         "api/list", {"/api/list?dir=%2fdocs&page=1&num=10&desc=1"}, {space}},
        {"the folder list ignores the init-workspace flag",
         [](Callback cb) {
             auto p = listing<filelist::FolderListProcessor>(cb, "/docs", 0, 10, 2, true);
             p->set_init_work_space(true);
             return p;
         },
         "api/list", {"/api/list?dir=%2fdocs&folder=1&web=1&page=1&num=10&desc=1&order=time"}, {space}},
        {"categories [1] use the second version",
         [](Callback cb) { return category(cb, "[1]", "{}"); }, "api/categorylist",
         {"/api/v2/categorylist?category=1&page=1&num=10&desc=1&order=name"}, {space}},
        {"other categories go encoded, then order, parent path and recursion",
         [](Callback cb) {
             return category(cb, "[3,4]", R"({"parent_path":"/docs","recursion":1,"order":"time"})");
         },
         "api/categorylist",
         {"/api/categorylist?category=%5b3%2c4%5d&page=1&num=10&desc=1&order=time&parent_path=%2fdocs&recursion=1"},
         {space}},
        {"skip_default_order without an order sends only the direction",
         [](Callback cb) { return category(cb, "[4]", R"({"skip_default_order":1})"); }, "api/categorylist",
         {"/api/categorylist?category=%5b4%5d&page=1&num=10&desc=1"}, {space}},
        {"a polling diff from null asks for the full listing",
         [](Callback cb) { return diff(cb, "null", 3, false); }, "api/filediff", {"/api/filediff?block_list=0&deviceid=dev-id-1"},
         {"cursor=null&c=full&action=polling"}},
        {"a cursor that only begins with null gets no full flag",
         [](Callback cb) { return diff(cb, "nullx", 2, false); }, "api/filediff", {"/api/filediff?block_list=0&deviceid=dev-id-1"},
         {"cursor=nullx&action=push"}},
        {"a cursor with form characters is encoded",
         [](Callback cb) { return diff(cb, "c.1&x=2+3", 1, false); }, "api/filediff",
         {"/api/filediff?block_list=0&deviceid=dev-id-1"}, {"cursor=c%2e1%26x%3d2%2b3&action=manual"}},
        {"diff type 0 sends no action; the workspace diff has its own path",
         [](Callback cb) { return diff(cb, "null", 0, true); }, "workspace/filediff",
         {"/workspace/filediff?block_list=1&product_type=workspace"}, {"cursor=null&c=full"}},
        {"metas send the encoded paths in quotes",
         [](Callback cb) {
             auto p = boost::make_shared<filelist::FileMetasProcessor>(6, cb);
             EXPECT_EQ(p->set_arr_server_path({"/docs", "/my notes"}), 0);
             return p;
         },
         "api/filemetas", {"/api/filemetas"}, {R"(target=["%2fdocs","%2fmy%20notes"])"}},
        {"a folder create",
         [](Callback cb) {
             return boost::make_shared<filelist::FileCreateProcessor>("/a/New folder", 1001, false, 2, 7, cb);
         },
         "api/create", {"/api/create?a=commit"}, {"path=%2fa%2fNew%20folder&size=0&isdir=1&block_list=[]&method=post"}},
        {"a backup create fails on a name taken; base revision comes before the workspace",
         [](Callback cb) {
             return boost::make_shared<filelist::FileCreateProcessor>("/_ZDX_.WORKSPACE/b", 1001, true, 32, 7, cb);
         },
         "api/create", {"/api/create?a=commit&base_revision=0&product_type=workspace"},
         {"path=%2f%5fZDX%5f%2eWORKSPACE%2fb&size=0&isdir=1&block_list=[]&method=post&rtype=0"}},
        {"a delete without revisions sends quoted paths",
         [](Callback cb) { return deletion(cb, R"({"files":[{"server_path":"/a b","is_dir":0}]})"); },
         "api/filemanager", {"/api/filemanager?opera=delete"}, {R"(filelist=["%2fa%20b"])"}},
        {"one revision switches every entry to the object form",
         [](Callback cb) {
             return deletion(cb, R"({"files":[{"server_path":"/x","is_dir":false},{"server_path":"/y","is_dir":1,"revision":7}]})");
         },
         "api/filemanager", {"/api/filemanager?opera=delete"},
         {R"(filelist=[{"path":"%2fx","base_revision":0},{"path":"%2fy","base_revision":7}])"}},
        {"a copy to the root with a conflict policy",
         [](Callback cb) {
             return control<filelist::FileCopyProcessor>(
                 cb, R"([{"srcpath":"/x.txt","dstpath":"/y.txt","isdir":0,"ondup":"overwrite"}])", false);
         },
         "api/filemanager", {"/api/filemanager?opera=copy"},
         {R"(filelist=[{"path":"%2fx%2etxt","dest":"%2f","ondup":"overwrite","newname":"y%2etxt"}])"}},
        {"a move as a service task; an empty policy is left out",
         [](Callback cb) {
             return control<filelist::FileMoveProcessor>(
                 cb, R"([{"srcpath":"/a/x.txt","dstpath":"/b/y.txt","isdir":0,"ondup":""}])", true);
         },
         "api/filemanager", {"/api/filemanager?opera=move&async=2"},
         {R"(filelist=[{"path":"%2fa%2fx%2etxt","dest":"%2fb","newname":"y%2etxt"}])"}},
        {"a rename in revision mode; an entry without revision sends 0",
         [](Callback cb) {
             return control<filelist::FileRenameProcessor>(
                 cb,
                 R"([{"srcpath":"/x.txt","dstpath":"/y.txt","isdir":0},)"
                 R"({"srcpath":"/_zdx_.workspace/m","dstpath":"/_zdx_.workspace/n","isdir":1,"revision":42,"srcowneruk":1,"dstowneruk":1}])",
                 false);
         },
         "api/filemanager", {"/api/filemanager?opera=rename"},
         {R"(filelist=[{"path":"%2fx%2etxt","base_revision":0,"newname":"y%2etxt"},)"
          R"({"path":"%2f%5fzdx%5f%2eworkspace%2fm","base_revision":42,"newname":"n"}])"}},
        {"a task query of the personal space (an unknown task is asked three times)",
         [](Callback cb) {
             auto p = boost::make_shared<filelist::FileTaskQueryProcessor>(8, cb);
             EXPECT_EQ(p->initialize("0", "42 a"), 0);
             return p;
         },
         "api/taskquery", std::vector<std::string>(3, "/api/taskquery?taskid=42%20a&app_id=318604"),
         std::vector<std::string>(3, space)},
    };
    for (const Golden& row : rows) {
        SCOPED_TRACE(row.name);
        service.calls().clear();
        auto processor = row.make(callback());
        processor->set_retry_interval_for_test(5);
        const Completion done = run(processor);
        EXPECT_EQ(done.count, 1);
        SCOPED_TRACE("completed with " + std::to_string(done.error));
        const auto sent = calls(row.endpoint);
        std::string seen;
        for (const auto& call : calls("")) seen += call.endpoint + " " + request_line(call) + " [" + call.body + "]\n";
        ASSERT_EQ(sent.size(), row.lines.size()) << seen;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(request_line(sent[i]), row.lines[i]);
            EXPECT_EQ(sent[i].body, row.bodies[i]);
        }
    }
}

TEST_F(RequestGolden, RetriesCarryTheirNumberAndEndAfterTwo) {
    ASSERT_EQ(service.put_file("1001", "0", "/docs/a.txt", "a"), 0);
    fault({{"endpoint", "api/list"}, {"errno", 31023}, {"times", 5}});
    auto p = listing<filelist::FileListProcessor>(callback(), "/docs", 0, 10, 0, true);
    p->set_retry_interval_for_test(5);
    const Completion done = run(p);
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.error, 31023);
    const auto sent = calls("api/list");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(request_line(sent[0]), "/api/list?dir=%2fdocs&page=1&num=10&desc=1&order=name");
    EXPECT_EQ(request_line(sent[1]), "/api/list?dir=%2fdocs&page=1&num=10&wp_retry_num=1&desc=1&order=name");
    EXPECT_EQ(request_line(sent[2]), "/api/list?dir=%2fdocs&page=1&num=10&wp_retry_num=2&desc=1&order=name");
}

}  // namespace
}  // namespace filelist_test
