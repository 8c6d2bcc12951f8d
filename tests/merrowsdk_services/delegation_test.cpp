// File operations and transfers handed to a recording host.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "merrowsdk/filelist/cumbrel_file_list_manager.h"
#include "merrowsdk/filetransfer/cumbrel_file_trans_manager.h"
#include "merrowsdk/utility/utility.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/testkit/wait_until.h"

using boost::property_tree::ptree;
using merrow::SyncFileControlType;
using merrow_test::RecordingHost;

namespace {

// What the host's file-list functions saw, and how they answer.
struct ControlCall {
    int type;
    std::string text;
};
std::mutex g_mutex;
std::vector<ControlCall> g_calls;
std::atomic<long long> g_next_cookie{100};
// How the host answers: 0 later by the test, 1 from another thread before returning,
// 2 twice from another thread, 3 leaving the cookie alone.
std::atomic<int> g_mode{0};
std::string g_answer = "{\"errno\":\"0\"}";

void answer_from_thread(long long cookie, int times) {
    std::thread([cookie, times] {
        for (int i = 0; i < times; ++i) {
            utility::get_file_list_manager()->notify_sync_file_control_end(cookie, 0, g_answer.c_str());
        }
    }).join();
}

void host_control(SyncFileControlType type, const char* text, long long* cookie) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back({static_cast<int>(type), text});
    }
    if (g_mode == 3) {
        return;
    }
    *cookie = g_next_cookie++;
    if (g_mode == 1 || g_mode == 2) {
        answer_from_thread(*cookie, g_mode == 1 ? 1 : 2);
    }
}
void host_list(const char* folder, int start, int count, long long* cookie) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({100, std::string(folder) + ":" + std::to_string(start) + ":" + std::to_string(count)});
    *cookie = g_next_cookie++;
}
void host_thumbnail(const char* path, const char* key, unsigned w, unsigned h, unsigned q, long long* cookie) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({200, std::string(path) + "|" + key + "|" + std::to_string(w) + "x" + std::to_string(h) + "@" +
                                std::to_string(q)});
    *cookie = g_next_cookie++;
}

struct Completion {
    std::int64_t cookie;
    std::int32_t error;
    ptree result;
};

class DelegationTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        g_mode = 0;
        g_answer = "{\"errno\":\"0\"}";
        ASSERT_EQ(host.start(), 0);
        list = utility::get_file_list_manager();
        ASSERT_TRUE(list);
    }
    void install() {
        ASSERT_EQ(list->set_file_control_function(&host_control, nullptr, nullptr, &host_list, &host_thumbnail,
                                                  &host_list),
                  0);
    }
    merrow::FileControlCompletion recorder() {
        return [this](std::int64_t cookie, std::int32_t error, const ptree& result, const ptree& extra) {
            EXPECT_TRUE(extra.empty());
            std::lock_guard<std::mutex> lock(mutex);
            completions.push_back({cookie, error, result});
        };
    }
    std::vector<Completion> done() {
        host.drain_worker();
        std::lock_guard<std::mutex> lock(mutex);
        return completions;
    }
    std::vector<ControlCall> calls() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_calls;
    }

    RecordingHost host;
    boost::shared_ptr<merrow::FileListManager> list;
    std::mutex mutex;
    std::vector<Completion> completions;
};

ptree item(const std::string& src, const std::string& dst) {
    ptree one;
    one.put("srcpath", src);
    one.put("srcowneruk", "7");
    one.put("dstpath", dst);
    one.put("dstowneruk", "7");
    one.put("isdir", "false");
    one.put("revision", "3");
    return one;
}

}  // namespace

TEST_F(DelegationTest, RequestShapesReachTheHostAsTheCallersBuiltThem) {
    install();
    ptree batch;
    batch.push_back({"", item("/a/x.txt", "/a/y.txt")});
    batch.push_back({"", item("/a/p", "/b/p")});
    std::int64_t cookie = 0;
    ASSERT_EQ(list->rename_files(batch, &cookie, recorder()), 0);
    ASSERT_EQ(list->move_files(batch, &cookie, recorder()), 0);
    ASSERT_EQ(list->copy_files(batch, &cookie, recorder()), 0);
    ptree del;
    ptree files;
    ptree entry;
    entry.put("server_path", "/a/x.txt");
    entry.put("is_dir", "false");
    files.push_back({"", entry});
    del.add_child("files", files);
    ASSERT_EQ(list->delete_files(del, &cookie, recorder()), 0);
    ASSERT_EQ(list->create_directory("/a/new", &cookie, recorder()), 0);
    ASSERT_EQ(list->query_files_task("task-42", &cookie, recorder()), 0);
    EXPECT_EQ(list->create_directory("", &cookie, recorder()), 7) << "no host call for an empty path";

    const auto seen = calls();
    ASSERT_EQ(seen.size(), 6u);
    const std::string one_object =
        "{\"\":{\"srcpath\":\"\\/a\\/x.txt\",\"srcowneruk\":\"7\",\"dstpath\":\"\\/a\\/y.txt\",\"dstowneruk\":\"7\","
        "\"isdir\":\"false\",\"revision\":\"3\"},\"\":{\"srcpath\":\"\\/a\\/p\",\"srcowneruk\":\"7\",\"dstpath\":"
        "\"\\/b\\/p\",\"dstowneruk\":\"7\",\"isdir\":\"false\",\"revision\":\"3\"}}";
    EXPECT_EQ(seen[0].type, 2);
    EXPECT_EQ(seen[0].text, one_object) << "a top-level list is one object of empty-named members";
    EXPECT_EQ(seen[1].type, 3);
    EXPECT_EQ(seen[2].type, 4);
    EXPECT_EQ(seen[3].type, 1);
    EXPECT_EQ(seen[3].text, "{\"files\":[{\"server_path\":\"\\/a\\/x.txt\",\"is_dir\":\"false\"}]}");
    EXPECT_EQ(seen[4].type, 0);
    EXPECT_EQ(seen[4].text, "{\"server_path\":\"\\/a\\/new\"}");
    EXPECT_EQ(seen[5].type, 5);
    EXPECT_EQ(seen[5].text, "task-42") << "the task text as it stands";
}

TEST_F(DelegationTest, AnswersBeforeReturnTwiceOrUnknownReachTheCallerAtMostOnce) {
    install();
    std::int64_t cookie = 0;
    g_mode = 1;
    ASSERT_EQ(list->create_directory("/early", &cookie, recorder()), 0);
    g_mode = 2;
    std::int64_t twice = 0;
    ASSERT_EQ(list->create_directory("/twice", &twice, recorder()), 0);
    g_mode = 0;
    list->notify_sync_file_control_end(987654, 0, "{}");  // nobody asked
    const auto answers = done();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].cookie, cookie) << "an answer given before the host function returned";
    EXPECT_EQ(answers[0].result.get<std::string>("errno"), "0");
    EXPECT_EQ(answers[1].cookie, twice);
}

TEST_F(DelegationTest, ACookieAlreadyPendingIsRefusedAndAnUnwrittenCookieIsMinusOne) {
    install();
    g_mode = 3;
    std::int64_t first = 0;
    std::int64_t second = 0;
    EXPECT_EQ(list->create_directory("/a", &first, recorder()), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(list->create_directory("/b", &second, recorder()), 2) << "would never complete";
    g_answer = "not json at all";
    list->notify_sync_file_control_end(-1, 31045, g_answer.c_str());
    const auto answers = done();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error, 31045);
    EXPECT_TRUE(answers[0].result.empty()) << "an answer that is not JSON gives an empty tree";
    EXPECT_EQ(host.count_lines("not json"), 0u) << "the host's text is never logged";
}

TEST_F(DelegationTest, NullAnswerTextsCountAsEmpty) {
    install();
    std::int64_t cookie = 0;
    ASSERT_EQ(list->create_directory("/n", &cookie, recorder()), 0);
    EXPECT_EQ(list->notify_sync_file_control_end(cookie, 0, nullptr), 0);
    const auto answers = done();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].result.empty());
    auto trans = utility::get_file_trans_manager();
    int calls = 0;
    trans->register_task_callback([&calls](bool, const ptree&) { return ++calls; });
    EXPECT_EQ(trans->notify_sync_file_transfer_end(true, nullptr), 0) << "the host gets 0; the report is dropped";
    trans->notify_sync_file_transfer_end(true, "[1, {\"deep\": [[[]]]}");
    host.drain_worker();
    EXPECT_EQ(calls, 1) << "only the text that is there reaches the tasks";
}

TEST_F(DelegationTest, ListingsAndThumbnailsCheckTheirArguments) {
    std::int64_t cookie = 0;
    EXPECT_EQ(list->fetch_file_list("/a", 0, 0, &cookie, recorder()), 5) << "no function before the count";
    EXPECT_EQ(list->create_directory("/a", &cookie, recorder()), 5);
    std::string current = "unchanged";
    EXPECT_EQ(list->get_current_file_list_server_path(current), 0);
    EXPECT_EQ(current, "unchanged");
    install();
    EXPECT_EQ(list->fetch_file_list("/a", 0, 0, &cookie, recorder()), 7);
    EXPECT_EQ(list->fetch_folder_list("/a", -1, 10, &cookie, recorder()), 7);
    EXPECT_EQ(list->fetch_file_list("/a", 0, 10, nullptr, recorder()), 7);
    EXPECT_EQ(list->fetch_file_list("/a", 0, 10, &cookie, merrow::FileControlCompletion()), 7);
    EXPECT_EQ(list->fetch_folder_list("/a", 20, 10, &cookie, recorder()), 0);
    ptree thumb;
    thumb.put("server_path", "/p.jpg");
    thumb.put("key", "k");
    thumb.put("width", "128");
    thumb.put("height", "96");
    thumb.put("quality", "wide");
    EXPECT_EQ(list->fetch_thumbnail(thumb, &cookie, recorder()), 7);
    thumb.put("quality", "80");
    EXPECT_EQ(list->fetch_thumbnail(thumb, &cookie, recorder()), 0);
    const auto seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "/a:20:10");
    EXPECT_EQ(seen[1].text, "/p.jpg|k|128x96@80");
    EXPECT_EQ(list->set_file_control_function(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 7);
    host.drain_worker();
    EXPECT_GT(host.count_lines("CumbrelFileListManager::fetch_thumbnail exception["), 0u);
}

namespace {

std::mutex g_transfer_mutex;
std::vector<std::string> g_added;
void add_tasks(bool download, const char* json) {
    std::lock_guard<std::mutex> lock(g_transfer_mutex);
    g_added.push_back(std::string(download ? "down " : "up ") + json);
}
void pause_task(bool, unsigned) {}
void delete_task(bool, unsigned) {}
bool queue_full(bool download) { return download; }
void check_file(const char*, const char*) {}

}  // namespace

TEST(TransferDelegation, RegistrationIdsGoOnAndReportsReachCallbacksInIdOrder) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    auto trans = utility::get_file_trans_manager();
    ASSERT_TRUE(trans);
    EXPECT_FALSE(trans->is_sync_task_full(true)) << "no host function";
    trans->notify_sync_file_transfer_start(true, "{\"start\":{}}");  // nobody registered: dropped
    host.drain_worker();

    std::mutex mutex;
    std::vector<std::string> order;
    auto callback = [&](const std::string& name) {
        return [&, name](bool download, const ptree& message) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(name + (download ? ":down:" : ":up:") + message.begin()->first);
            return 0;
        };
    };
    EXPECT_EQ(trans->register_task_callback(callback("one")), 1);
    EXPECT_EQ(trans->register_task_callback(callback("gone")), 2);
    trans->clear_internal_state();
    EXPECT_EQ(trans->register_task_callback(callback("three")), 3) << "ids go on after a logout";
    EXPECT_EQ(trans->register_task_callback(callback("four")), 4);
    EXPECT_EQ(trans->unregister_task_callback(4), 0);
    EXPECT_EQ(trans->unregister_task_callback(99), 0);
    EXPECT_EQ(trans->register_task_callback(merrow::TransferTaskCallback()), -1);
    trans->uninitialize();
    EXPECT_EQ(trans->register_task_callback(callback("five")), 5) << "ids go on after uninitialize";
    trans->notify_sync_file_transfer_start(false, "{\"start\":{\"id\":\"1\"}}");
    trans->notify_sync_file_transfer_progress(false, "{\"progress\":{\"id\":\"1\"}}");
    trans->notify_sync_file_transfer_end(true, "{\"end\":{\"id\":\"1\"}}");
    host.drain_worker();
    EXPECT_EQ(order, (std::vector<std::string>{"three:up:start", "five:up:start", "three:up:progress",
                                               "five:up:progress", "three:down:end", "five:down:end"}));

    EXPECT_EQ(trans->download_sync_items(ptree()), 7);
    ptree items;
    ptree file;
    file.put("local_path", "/l/a.txt");
    items.push_back({"", file});
    EXPECT_EQ(trans->upload_sync_items(items, "/r"), 5) << "no host functions after uninitialize";
    ASSERT_EQ(trans->set_file_transfer_function(&add_tasks, &pause_task, &delete_task, &queue_full, &check_file), 0);
    EXPECT_EQ(trans->upload_sync_items(items, ""), 7);
    EXPECT_EQ(trans->upload_sync_items(ptree(), "/r"), 7);
    EXPECT_EQ(trans->upload_sync_items(items, "/r"), 0);
    EXPECT_EQ(trans->download_sync_items(items), 0);
    EXPECT_TRUE(trans->is_sync_task_full(true));
    std::lock_guard<std::mutex> lock(g_transfer_mutex);
    EXPECT_EQ(g_added, (std::vector<std::string>{
                           "up {\"server_path\":\"\\/r\",\"files\":[{\"local_path\":\"\\/l\\/a.txt\"}]}",
                           "down {\"\":{\"local_path\":\"\\/l\\/a.txt\"}}"}));
}
