#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/personal/personal_file_list_manager.h"
#include "tests/quayforge_filelist_personal/personal_cache_fixture.h"

namespace filelist_test {

// One answer of the host's listing callback.
struct ListAnswer {
    std::string json;
    int item_count = 0;
    int error = -1;
    bool has_more = false;
};

// The started personal file list, signed in as 1001 against the emulator, with its cache in
// the sandbox's user folder.
class PersonalManagerFixture : public PersonalCacheFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    static void host_callback(const char* json, int json_length, int item_count, const char* message,
                              int message_length, int cookie, int error, bool has_more);
    // Waits for the cookie's answer, moving the manual clock on while it waits.
    ListAnswer wait_answer(long long cookie);
    bool answered(long long cookie);
    // Lists through the manager and waits; the paths of the answer in order.
    std::vector<std::string> list(const std::string& path, int sort = 0, bool descending = false, int start = 0,
                                  int count = 100, int* error = nullptr);
    // Runs a job on the list-database loop behind every job posted before it.
    void drain_list_loop();
    void put(const std::string& path, bool is_dir = false);
    size_t server_lists() { return calls("api/list").size(); }

    boost::shared_ptr<filelist::PersonalFileListManager> manager;
    std::string folder;
};

std::vector<std::string> json_paths_of(const std::string& json);

}  // namespace filelist_test
