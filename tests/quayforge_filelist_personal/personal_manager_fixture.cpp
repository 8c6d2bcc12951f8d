#include "tests/quayforge_filelist_personal/personal_manager_fixture.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/filelist/personal/personal_file_list_manager_holder.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {

namespace {

std::mutex answers_mutex;
std::map<int, ListAnswer> answers;

}  // namespace

void PersonalManagerFixture::SetUp() {
    PersonalCacheFixture::SetUp();
    {
        std::lock_guard<std::mutex> lock(answers_mutex);
        answers.clear();
    }
    folder = box.file("user") + "/";
    boost::filesystem::create_directories(folder);
    ASSERT_EQ(0, filelist::personal_filelistmanager_initialize());
    manager = boost::dynamic_pointer_cast<filelist::PersonalFileListManager>(get_personal_filelistmanager());
    ASSERT_TRUE(manager);
    ASSERT_EQ(0, manager->init_internal_state(folder));
    drain_list_loop();
}

void PersonalManagerFixture::TearDown() {
    if (manager) {
        (void)manager->clear_internal_state();
        // Finished requests keep themselves for a while on timers of the manual clock: move it
        // on until every request has let go of the manager (the holder, the registry, the event
        // registration and this fixture stay).
        EXPECT_TRUE(testkit::wait_until(
            [&] {
                clock->advance(1000);
                return manager.use_count() <= 4;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20)))
            << manager.use_count();
    }
    drain_list_loop();
    manager.reset();
    filelist::personal_filelistmanager_uninitialize();
    PersonalCacheFixture::TearDown();
}

void PersonalManagerFixture::host_callback(const char* json, int json_length, int item_count, const char*, int,
                                           int cookie, int error, bool has_more) {
    ListAnswer answer;
    if (json != nullptr) answer.json.assign(json, static_cast<size_t>(json_length));
    answer.item_count = item_count;
    answer.error = error;
    answer.has_more = has_more;
    std::lock_guard<std::mutex> lock(answers_mutex);
    answers[cookie] = answer;
}

bool PersonalManagerFixture::answered(long long cookie) {
    std::lock_guard<std::mutex> lock(answers_mutex);
    return answers.count(static_cast<int>(cookie)) != 0;
}

// The clock stays: a listing the service answers needs no timer, and moving it would let the
// pending-listing sweep answer a slow reply with its time-out.
ListAnswer PersonalManagerFixture::wait_answer(long long cookie) {
    EXPECT_TRUE(testkit::wait_until([&] { return answered(cookie); }, std::chrono::seconds(30))) << "cookie " << cookie;
    std::lock_guard<std::mutex> lock(answers_mutex);
    return answers[static_cast<int>(cookie)];
}

std::vector<std::string> PersonalManagerFixture::list(const std::string& path, int sort, bool descending, int start,
                                                      int count, int* error) {
    long long cookie = 0;
    EXPECT_EQ(0, manager->fetch_file_list(path, start, count, sort, descending, &cookie, &host_callback));
    const ListAnswer answer = wait_answer(cookie);
    if (error != nullptr) *error = answer.error;
    return json_paths_of(answer.json);
}

void PersonalManagerFixture::drain_list_loop() {
    std::atomic<bool> done{false};
    base::messageloop::post_list_database_task([&] { done = true; });
    EXPECT_TRUE(testkit::wait_until([&] { return done.load(); }, std::chrono::seconds(10)));
}

void PersonalManagerFixture::put(const std::string& path, bool is_dir) {
    nlohmann::json body = {{"uk", "1001"}, {"path", path}};
    if (is_dir) {
        body["isdir"] = true;
    } else {
        body["text"] = "content of " + path;
    }
    admin("put", body);
}

std::vector<std::string> json_paths_of(const std::string& json) {
    std::vector<std::string> paths;
    boost::property_tree::ptree tree;
    if (!base::util::read_json_bounded(json, tree)) return paths;
    for (const auto& child : tree) paths.push_back(child.second.get<std::string>("server_path", ""));
    return paths;
}

}  // namespace filelist_test
