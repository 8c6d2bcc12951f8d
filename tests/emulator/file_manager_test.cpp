#include <set>
#include <thread>

#include "tests/emulator/emulator_fixture.h"

namespace {

class FileManagerTest : public EmulatorTest {
protected:
    bool exists(const std::string& path) { return service.store().find("u1001", path).has_value(); }
    std::string q(const std::string& s) { return "\"" + kernel_encode(s) + "\""; }
};

TEST_F(FileManagerTest, CreateFolderAnswersItsRecordAndHandlesConflictsByRtype) {
    auto made = post("api/create?a=commit", "path=" + kernel_encode("/a/New folder") + "&size=0&isdir=1&block_list=[]&method=post");
    ASSERT_EQ(made["errno"], 0) << made.dump();
    for (const char* key : {"fs_id", "ctime", "mtime", "cur_revision", "category", "status", "isdir", "path", "name"}) {
        EXPECT_TRUE(made.contains(key)) << key;
    }
    EXPECT_EQ(made["name"], "New folder");
    EXPECT_TRUE(exists("/a")) << "missing parents are created";
    put("/a/file", "f");
    struct Case {
        const char* name;
        std::string path;
        std::string rtype;
        int error;
        std::string result_path;
    } cases[] = {
        {"no rtype answers the existing folder", "/a/New folder", "", 0, "/a/New folder"},
        {"rtype 0 refuses an existing folder", "/a/New folder", "&rtype=0", -8, ""},
        {"rtype 1 renames", "/a/New folder", "&rtype=1", 0, "/a/New folder(1)"},
        {"a file in the way is a conflict", "/a/file", "", -8, ""},
        {"a file as a parent is a conflict", "/a/file/sub", "", -8, ""},
        {"a path with .. is invalid", "/a/../b", "", -7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = post("api/create?a=commit", "path=" + kernel_encode(c.path) + "&size=0&isdir=1&block_list=[]&method=post" + c.rtype);
        EXPECT_EQ(j["errno"], c.error) << j.dump();
        if (c.error == 0) {
            EXPECT_EQ(j["path"], c.result_path);
        }
    }
}

TEST_F(FileManagerTest, DeleteAnswersPerPathAndChecksRevisions) {
    put("/x", "x");
    put("/d/y", "y");
    auto j = post("api/filemanager?opera=delete", "filelist=[" + q("/x") + "," + q("/nope") + "]");
    EXPECT_EQ(j["errno"], 12) << j.dump();
    ASSERT_EQ(j["info"].size(), 2u);
    EXPECT_EQ(j["info"][0]["errno"], 0);
    EXPECT_EQ(j["info"][1]["errno"], -9);
    EXPECT_FALSE(exists("/x"));

    auto rev = service.store().find("u1001", "/d")->revision;
    auto stale = post("api/filemanager?opera=delete", "filelist=[{\"path\":" + q("/d") + ",\"base_revision\":" + std::to_string(rev + 100) + "}]");
    EXPECT_EQ(stale["info"][0]["errno"], -30);
    auto fresh = post("api/filemanager?opera=delete", "filelist=[{\"path\":" + q("/d") + ",\"base_revision\":" + std::to_string(rev) + "}]");
    EXPECT_EQ(fresh["errno"], 0) << fresh.dump();
    EXPECT_FALSE(exists("/d/y")) << "a folder goes with its content";
    EXPECT_EQ(post("api/filemanager?opera=delete", "filelist=oops")["errno"], 2);
    EXPECT_EQ(post("api/filemanager?opera=explode", "filelist=[]")["errno"], 2);
}

TEST_F(FileManagerTest, CopyMoveAndRenameFollowOndup) {
    struct Case {
        const char* name;
        std::string opera;
        std::string item;  // one filelist element
        int error;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"move into a folder under a new name", "move",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"dest\":\"" + kernel_encode("/b") + "\",\"newname\":\"y%2etxt\"}",
         0, {"/b/y.txt"}, {"/a/x.txt"}},
        {"copy keeps the source", "copy",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"dest\":\"" + kernel_encode("/") + "\",\"newname\":\"x2\"}",
         0, {"/a/x.txt", "/x2"}, {}},
        {"rename stays in the folder", "rename",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"newname\":\"z\"}", 0, {"/a/z"}, {"/a/x.txt"}},
        {"a taken name fails by default", "move",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"dest\":\"" + kernel_encode("/b") + "\",\"newname\":\"taken\"}",
         -8, {"/a/x.txt", "/b/taken"}, {}},
        {"overwrite replaces the taken name", "move",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"dest\":\"" + kernel_encode("/b") +
             "\",\"ondup\":\"overwrite\",\"newname\":\"taken\"}",
         0, {"/b/taken"}, {"/a/x.txt"}},
        {"newcopy picks a free name", "copy",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"dest\":\"" + kernel_encode("/b") +
             "\",\"ondup\":\"newcopy\",\"newname\":\"taken\"}",
         0, {"/b/taken", "/b/taken(1)"}, {}},
        {"a missing source", "copy",
         "{\"path\":\"" + kernel_encode("/a/none") + "\",\"dest\":\"" + kernel_encode("/b") + "\",\"newname\":\"n\"}",
         -9, {}, {"/b/n"}},
        {"a missing destination folder", "move",
         "{\"path\":\"" + kernel_encode("/a/x.txt") + "\",\"dest\":\"" + kernel_encode("/nowhere") + "\",\"newname\":\"n\"}",
         -9, {"/a/x.txt"}, {}},
        {"a folder into itself", "move",
         "{\"path\":\"" + kernel_encode("/a") + "\",\"dest\":\"" + kernel_encode("/a") + "\",\"newname\":\"in\"}", 2,
         {"/a/x.txt"}, {"/a/in"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : service.store().all("u1001")) {
            if (service.store().find("u1001", e.path)) service.store().remove("u1001", e.path);
        }
        put("/a/x.txt", "xx");
        put("/b/taken", "t");
        auto j = post("api/filemanager?opera=" + c.opera, "filelist=[" + c.item + "]");
        EXPECT_EQ(j["errno"], c.error ? 12 : 0) << j.dump();
        ASSERT_EQ(j["info"].size(), 1u);
        EXPECT_EQ(j["info"][0]["errno"], c.error);
        for (const auto& p : c.present) EXPECT_TRUE(exists(p)) << p;
        for (const auto& p : c.absent) EXPECT_FALSE(exists(p)) << p;
    }
}

TEST_F(FileManagerTest, AsyncOperationRunsAsATaskThatCanBeQueried) {
    put("/a/x", "x");
    auto j = post("api/filemanager?opera=copy&async=2",
                  "filelist=[{\"path\":" + q("/a/x") + ",\"dest\":" + q("/a") + ",\"newname\":\"y\"}]");
    ASSERT_EQ(j["errno"], 0) << j.dump();
    std::int64_t task = j["taskid"];
    EXPECT_NE(task, 0);
    auto state = post("api/taskquery?taskid=" + std::to_string(task) + "&app_id=318604", " ");
    EXPECT_EQ(state["errno"], 0);
    EXPECT_EQ(state["status"], "success");
    EXPECT_EQ(state["list"][0]["to"], "/a/y");
    EXPECT_EQ(post("api/taskquery?taskid=42&app_id=318604", " ")["errno"], 2);
}

TEST_F(FileManagerTest, ConcurrentClientsGetDistinctIdsAndEveryFolder) {
    constexpr int kThreads = 8, kEach = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            testkit::HttpFetch c;
            c.ca_file = client.ca_file;
            c.cookie = client.cookie;
            for (int i = 0; i < kEach; ++i) {
                std::string path = "/t" + std::to_string(t) + "/f" + std::to_string(i);
                c.post(url("api/create?a=commit"), "path=" + kernel_encode(path) + "&size=0&isdir=1&block_list=[]");
            }
        });
    }
    for (auto& t : threads) t.join();
    auto all = service.store().all("u1001");
    std::set<std::int64_t> ids;
    for (const auto& e : all) ids.insert(e.fs_id);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * (kEach + 1)));
    EXPECT_EQ(ids.size(), all.size());
}

}  // namespace
