// Folder creation, deletion, copy, move and rename through the real requests against the
// emulator: what each caller's completion receives when the service does the work, refuses
// it, or the request cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_filelist/emulated_manager_fixture.h"

namespace filelist_test {
namespace {

using boost::property_tree::ptree;

// One completion as its caller saw it, in a common shape: `aux` is the delete's files or the
// control's second tree, `last` the create's extra or the control's third tree.
struct Got {
    int count = 0;
    long long cookie = -1;
    int error = -1;
    std::string message;
    ptree reply;
    ptree aux;
    ptree last;
};

class Recorder {
public:
    filelist::FileCreateCallback create() {
        return [this](int error, long long cookie, const std::string& message, const ptree& reply,
                      const ptree& extra) { keep(cookie, error, message, reply, ptree(), extra); };
    }
    filelist::FileDeleteCallback remove() {
        return [this](long long cookie, int error, const ptree& files, const ptree& reply) {
            keep(cookie, error, "", reply, files, ptree());
        };
    }
    filelist::FileControlCallback control() {
        return [this](long long cookie, const ptree& reply, const ptree& second, const ptree& third) {
            keep(cookie, second.get<int>("error", -1), "", reply, second, third);
        };
    }
    Got got() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _got;
    }

private:
    void keep(long long cookie, int error, const std::string& message, const ptree& reply, const ptree& aux,
              const ptree& last) {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_got.count;
        _got.cookie = cookie;
        _got.error = error;
        _got.message = message;
        _got.reply = reply;
        _got.aux = aux;
        _got.last = last;
    }
    std::mutex _mutex;
    Got _got;
};

ptree list_of(const std::string& json) {
    ptree tree;
    EXPECT_TRUE(base::util::read_json_bounded(json, tree)) << json;
    return tree;
}

enum class Outcome { done, refused, unstarted };

struct Operation {
    const char* name;
    const char* endpoint;
    std::function<BrowserCode(TestManager&, long long*, Recorder&)> start;
    // What a completed operation's reply must show.
    std::function<void(const Got&)> check_done;
};

class FileOperationTest : public EmulatedManagerTest {
protected:
    std::vector<Operation> operations() {
        return {
            {"create", "api/create",
             [](TestManager& m, long long* cookie, Recorder& r) {
                 return m.create_directory("/ops/new folder", 1001, false, 2, cookie, r.create());
             },
             [](const Got& got) {
                 EXPECT_EQ(got.reply.get("path", ""), "/ops/new folder");
                 EXPECT_NE(got.reply.get("fs_id", "0"), "0");
                 EXPECT_EQ(got.message, got.reply.get("errmsg", "?"));
             }},
            {"delete", "api/filemanager",
             [](TestManager& m, long long* cookie, Recorder& r) {
                 return m.delete_files(list_of(R"({"files":[{"server_path":"/ops/gone.txt","is_dir":"0"}]})"), cookie,
                                       r.remove());
             },
             [](const Got& got) {
                 ASSERT_EQ(got.aux.size(), 1u);
                 EXPECT_EQ(got.aux.front().second.get("server_path", ""), "/ops/gone.txt");
                 EXPECT_TRUE(got.reply.get_child_optional("files")) << "the whole reply comes along";
             }},
            {"copy", "api/filemanager",
             [](TestManager& m, long long* cookie, Recorder& r) {
                 return m.copy_files(list_of(R"([{"srcpath":"/ops/c.txt","dstpath":"/ops/dir/c.txt","isdir":"0"}])"),
                                     cookie, false, r.control());
             },
             [](const Got& got) {
                 ASSERT_EQ(got.reply.size(), 1u);
                 EXPECT_EQ(got.reply.front().second.get("server_path", ""), "/ops/c.txt");
                 EXPECT_EQ(got.reply.front().second.get("error_no", ""), "0");
             }},
            {"move", "api/filemanager",
             [](TestManager& m, long long* cookie, Recorder& r) {
                 return m.move_files(list_of(R"([{"srcpath":"/ops/m.txt","dstpath":"/ops/dir/m.txt","isdir":"0"}])"),
                                     cookie, false, r.control());
             },
             [](const Got& got) {
                 ASSERT_EQ(got.reply.size(), 1u);
                 EXPECT_EQ(got.reply.front().second.get("error_no", ""), "0");
             }},
            {"rename", "api/filemanager",
             [](TestManager& m, long long* cookie, Recorder& r) {
                 return m.rename_files(list_of(R"([{"srcpath":"/ops/r.txt","dstpath":"/ops/r2.txt","isdir":"0"}])"),
                                       cookie, false, r.control());
             },
             [](const Got& got) {
                 ASSERT_EQ(got.reply.size(), 1u);
                 EXPECT_EQ(got.reply.front().second.get("error_no", ""), "0");
             }},
        };
    }
    void put_cloud() {
        for (const char* path : {"/ops/gone.txt", "/ops/c.txt", "/ops/m.txt", "/ops/r.txt"}) {
            ASSERT_EQ(service.put_file("1001", "0", path, "x"), 0);
        }
        admin("put", {{"uk", "1001"}, {"path", "/ops/dir"}, {"isdir", true}});
    }
    // Runs one operation to its completion; answers what the caller saw.
    Got run_operation(const Operation& operation, long long& cookie) {
        Recorder recorder;
        cookie = 0;
        EXPECT_EQ(operation.start(*manager, &cookie, recorder), 0);
        EXPECT_GT(cookie, 0);
        EXPECT_TRUE(settle([&] { return recorder.got().count > 0 && manager->pending_operations() == 0; }));
        drain_worker_loop();
        return recorder.got();
    }
};

TEST_F(FileOperationTest, EveryOperationAnswersCookieErrorAndReplyOnce) {
    put_cloud();
    const Outcome outcomes[] = {Outcome::done, Outcome::refused, Outcome::unstarted};
    for (const Outcome outcome : outcomes) {
        if (outcome == Outcome::unstarted) {
            // Without the URL table no request can be sent: each start fails on the network loop.
            weburl::weburlmanager_uninitialize();
        }
        for (const Operation& operation : operations()) {
            SCOPED_TRACE(std::string(operation.name) + (outcome == Outcome::done      ? " done"
                                                        : outcome == Outcome::refused ? " refused"
                                                                                      : " cannot start"));
            service.faults().clear();
            if (outcome == Outcome::refused) {
                fault({{"endpoint", operation.endpoint}, {"status", 500}, {"errno", 31066}});
            }
            const size_t before = calls(operation.endpoint).size();
            long long cookie = 0;
            const Got got = run_operation(operation, cookie);
            EXPECT_EQ(got.count, 1);
            EXPECT_EQ(got.cookie, cookie) << "the cookie stands in its place in every outcome";
            const int expected = outcome == Outcome::done ? 0 : outcome == Outcome::refused ? 31066 : 1200000;
            EXPECT_EQ(got.error, expected);
            EXPECT_TRUE(got.last.empty());
            if (outcome == Outcome::done) {
                operation.check_done(got);
            } else {
                EXPECT_TRUE(got.reply.empty());
                EXPECT_TRUE(got.message.empty());
                if (std::string(operation.name) == "delete") {
                    EXPECT_TRUE(got.aux.empty());
                }
            }
            EXPECT_EQ(calls(operation.endpoint).size() > before, outcome != Outcome::unstarted);
        }
    }
}

TEST_F(FileOperationTest, ASecondReplyForACookieIsDropped) {
    put_cloud();
    Recorder recorder;
    long long cookie = 0;
    ASSERT_EQ(manager->move_files(list_of(R"([{"srcpath":"/ops/m.txt","dstpath":"/ops/m3.txt","isdir":"0"}])"),
                                  &cookie, false, recorder.control()),
              0);
    ASSERT_TRUE(settle([&] { return recorder.got().count == 1; }));
    EXPECT_EQ(manager->on_file_move_return(cookie, 0, ptree()), 0);
    EXPECT_EQ(manager->on_file_create_return(cookie, 0, ptree()), 0);
    drain_worker_loop();
    EXPECT_EQ(recorder.got().count, 1);
    EXPECT_EQ(manager->process_file_rename_return_logic_thread(cookie, 0, ptree()), 1);
}

TEST_F(FileOperationTest, ACreateReplyMissingAKeyAnswersUnreadableAndFreesItsRecord) {
    manager->silent = true;
    Recorder recorder;
    long long cookie = 0;
    ASSERT_EQ(manager->create_directory("/ops/x", 1001, true, 2, &cookie, recorder.create()), 0);
    ASSERT_TRUE(settle([&] { return manager->pending_operations() == 1; }));
    for (const char* missing : {"errmsg", "fs_id", "mtime"}) {
        SCOPED_TRACE(missing);
        ptree reply;
        reply.put("errmsg", "");
        reply.put("fs_id", 5);
        reply.put("mtime", 6);
        reply.erase(missing);
        Recorder each;
        long long id = 0;
        ASSERT_EQ(manager->create_directory("/ops/x", 1001, true, 2, &id, each.create()), 0);
        ASSERT_TRUE(settle([&] { return manager->pending_operations() == 2; }));
        EXPECT_EQ(manager->process_file_create_return_logic_thread(id, 0, reply), 1);
        const Got got = each.got();
        EXPECT_EQ(got.count, 1);
        EXPECT_EQ(got.error, 99998);
        EXPECT_EQ(got.cookie, id);
        EXPECT_TRUE(got.message.empty());
        EXPECT_EQ(manager->pending_operations(), 1u) << "the record is gone";
    }
    // A complete reply passes its message.
    ptree reply;
    reply.put("errmsg", "made");
    reply.put("fs_id", 5);
    reply.put("mtime", 6);
    EXPECT_EQ(manager->process_file_create_return_logic_thread(cookie, 0, reply), 0);
    EXPECT_EQ(recorder.got().error, 0);
    EXPECT_EQ(recorder.got().message, "made");
    EXPECT_EQ(manager->pending_operations(), 0u);
}

TEST_F(FileOperationTest, ADeleteReplyWithoutFilesHandsOnTheWholeReply) {
    manager->silent = true;
    Recorder recorder;
    long long cookie = 0;
    ASSERT_EQ(manager->delete_files(list_of(R"({"files":[{"server_path":"/ops/a","is_dir":"1"}]})"), &cookie,
                                    recorder.remove()),
              0);
    ASSERT_TRUE(settle([&] { return manager->pending_operations() == 1; }));
    ptree reply;
    reply.put("errmsg", "busy");
    EXPECT_EQ(manager->process_file_delete_return_logic_thread(cookie, 31066, reply), 0);
    const Got got = recorder.got();
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.cookie, cookie);
    EXPECT_EQ(got.error, 31066);
    EXPECT_TRUE(got.aux.empty()) << "no files";
    EXPECT_EQ(got.reply.get("errmsg", ""), "busy");
    EXPECT_EQ(manager->pending_operations(), 0u);
}

TEST_F(FileOperationTest, RefusedArgumentsPostNothing) {
    Recorder recorder;
    long long cookie = -5;
    const ptree list = list_of(R"([{"srcpath":"/a","dstpath":"/b","isdir":"0"}])");
    const struct {
        const char* rule;
        std::function<BrowserCode()> call;
    } cases[] = {
        {"create with an empty path, checked first",
         [&] { return manager->create_directory("", 1, false, 2, nullptr, filelist::FileCreateCallback()); }},
        {"create without a cookie place", [&] { return manager->create_directory("/a", 1, false, 2, nullptr, recorder.create()); }},
        {"create without a completion",
         [&] { return manager->create_directory("/a", 1, false, 2, &cookie, filelist::FileCreateCallback()); }},
        {"delete without a cookie place", [&] { return manager->delete_files(list, nullptr, recorder.remove()); }},
        {"delete without a completion",
         [&] { return manager->delete_files(list, &cookie, filelist::FileDeleteCallback()); }},
        {"copy without a cookie place", [&] { return manager->copy_files(list, nullptr, false, recorder.control()); }},
        {"move without a completion",
         [&] { return manager->move_files(list, &cookie, false, filelist::FileControlCallback()); }},
        {"rename without a completion",
         [&] { return manager->rename_files(list, &cookie, true, filelist::FileControlCallback()); }},
        {"copy job without a completion",
         [&] { return manager->file_copy_logic_thread("[]", 1, false, filelist::FileControlCallback()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.call(), 7);
    }
    drain_worker_loop();
    EXPECT_EQ(cookie, -5);
    EXPECT_EQ(recorder.got().count, 0);
    EXPECT_EQ(manager->pending_operations(), 0u);
    EXPECT_TRUE(calls("api/filemanager").empty());
}

}  // namespace
}  // namespace filelist_test
