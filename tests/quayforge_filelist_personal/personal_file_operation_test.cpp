// Folder creation, delete, move, rename and task queries of the personal space against the
// emulator; the cache learns of them only through listings and diffs.
#include <atomic>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "tests/quayforge_filelist_personal/personal_manager_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using boost::property_tree::ptree;
using PersonalFileOperationTest = PersonalManagerFixture;

ptree list_of(const std::string& json) {
    ptree tree;
    EXPECT_TRUE(base::util::read_json_bounded(json, tree)) << json;
    return tree;
}

struct Delivered {
    std::mutex mutex;
    std::map<long long, ptree> replies;
    std::map<long long, int> errors;
    std::atomic<int> calls{0};
    void take(long long cookie, int error, const ptree& reply) {
        std::lock_guard<std::mutex> lock(mutex);
        replies[cookie] = reply;
        errors[cookie] = error;
        ++calls;
    }
    bool has(long long cookie) {
        std::lock_guard<std::mutex> lock(mutex);
        return replies.count(cookie) != 0;
    }
};

TEST_F(PersonalFileOperationTest, CreateMoveRenameAndDeleteReachTheServiceAndTheirCallers) {
    put("/ops/m.txt");
    put("/ops/r.txt");
    put("/ops/gone.txt");
    Delivered got;
    long long create = 0, move = 0, rename = 0, remove = 0;
    ASSERT_EQ(0, manager->create_directory("/ops/dir", 1001, false, 2, &create,
                                           [&](int error, long long cookie, const std::string&, const ptree& reply,
                                               const ptree&) { got.take(cookie, error, reply); }));
    EXPECT_TRUE(testkit::wait_until([&] { return got.has(create); }, std::chrono::seconds(20)));
    EXPECT_EQ(0, got.errors[create]);
    EXPECT_FALSE(got.replies[create].get<std::string>("fs_id", "").empty());
    const auto control = [&](long long cookie, const ptree& reply, const ptree&, const ptree&) {
        got.take(cookie, 0, reply);
    };
    ASSERT_EQ(0, manager->move_files(list_of(R"([{"srcpath":"/ops/m.txt","dstpath":"/ops/dir/m.txt","isdir":"0"}])"),
                                     &move, false, control));
    ASSERT_EQ(0, manager->rename_files(list_of(R"([{"srcpath":"/ops/r.txt","dstpath":"/ops/r2.txt","isdir":"0"}])"),
                                       &rename, false, control));
    ASSERT_EQ(0, manager->delete_files(list_of(R"({"files":[{"server_path":"/ops/gone.txt","is_dir":"0"}]})"), &remove,
                                       [&](long long cookie, int error, const ptree&, const ptree& reply) {
                                           got.take(cookie, error, reply);
                                       }));
    EXPECT_TRUE(testkit::wait_until([&] { return got.has(move) && got.has(rename) && got.has(remove); },
                                    std::chrono::seconds(20)));
    EXPECT_NE(move, rename) << "the shared table tells them apart";
    EXPECT_EQ("0", got.replies[move].front().second.get<std::string>("error_no", ""));
    EXPECT_EQ("/ops/m.txt", got.replies[move].front().second.get<std::string>("server_path", ""));
    EXPECT_EQ(0, got.errors[remove]);
    EXPECT_EQ((std::vector<std::string>{"/ops/dir", "/ops/r2.txt"}), list("/ops"));
    EXPECT_EQ((std::vector<std::string>{"/ops/dir/m.txt"}), list("/ops/dir"));
    EXPECT_EQ(4, got.calls.load()) << "each caller is answered once";
}

TEST_F(PersonalFileOperationTest, TaskQueriesAskOncePerCallAndAnEmptyFunctionIsRefused) {
    Delivered got;
    long long first = 0, second = 0;
    const auto function = [&](long long cookie, const ptree& reply, const ptree&, const ptree&) {
        got.take(cookie, 0, reply);
    };
    EXPECT_EQ(7, manager->file_query_task("1", nullptr, function));
    EXPECT_EQ(7, manager->file_query_task("1", &first, filelist::FileControlCallback()));
    ASSERT_EQ(0, manager->file_query_task("424242", &first, function));
    ASSERT_EQ(0, manager->file_query_task("424242", &second, function));
    EXPECT_NE(first, second);
    // Retries of a refused query run on the manual clock.
    EXPECT_TRUE(testkit::wait_until([&] {
        if (got.has(first) && got.has(second)) return true;
        clock->advance(100);
        return false;
    }, std::chrono::seconds(20)));
    EXPECT_GE(calls("api/taskquery").size(), 2u);
    EXPECT_EQ(2, got.calls.load());
}

}  // namespace
}  // namespace filelist_test
