// Drives the personal file list in this process against a running service emulator, the way
// the sync engine and the host use it: list "/", make a folder, rename, move, delete, list
// again and search the cache. Prints one line per answer; exits non-zero when one is missing
// or failed.
//   filelist_driver --root URL --ca FILE --login FILE --folder DIR
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_store.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/filelist/personal/personal_file_list_manager.h"
#include "quayforge/filelist/personal/personal_file_list_manager_holder.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tools/testkit/test_ca.h"

namespace {

using boost::property_tree::ptree;

// Application settings in memory: the service roots and the device id.
class MemorySettings : public base::util::AppSettingStore {
public:
    int get_string(const std::string& section, const std::string& key, std::string& value) override {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _values.find({section, key});
        if (found == _values.end()) return 1;
        value = found->second;
        return 0;
    }
    int set_string(const std::string& section, const std::string& key, const std::string& value) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _values[{section, key}] = value;
        return 0;
    }
    int commit_to_file() override { return 0; }

private:
    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, std::string> _values;
};

std::shared_ptr<MemorySettings>& settings() {
    static std::shared_ptr<MemorySettings> store = std::make_shared<MemorySettings>();
    return store;
}

base::util::SettingStores stores() {
    base::util::SettingStores all;
    all.app = settings();
    return all;
}

// Answers by cookie, from whichever loop delivers them.
class Answers {
public:
    void put(long long cookie, const std::string& line) {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines[cookie] = line;
        _signal.notify_all();
    }
    bool wait(long long cookie, std::string& line) {
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_signal.wait_for(lock, std::chrono::seconds(30), [&] { return _lines.count(cookie) != 0; })) return false;
        line = _lines[cookie];
        return true;
    }

private:
    std::mutex _mutex;
    std::condition_variable _signal;
    std::map<long long, std::string> _lines;
};

Answers& answers() {
    static Answers instance;
    return instance;
}

void on_list(const char* json, int length, int count, const char*, int, int cookie, int error, bool) {
    answers().put(cookie, "error=" + std::to_string(error) + " count=" + std::to_string(count) + " " +
                              std::string(json != nullptr ? json : "", json != nullptr ? length : 0));
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ptree list_of(const std::string& json) {
    ptree tree;
    (void)base::util::read_json_bounded(json, tree);
    return tree;
}

bool report(const char* what, long long cookie) {
    std::string line;
    const bool answered = answers().wait(cookie, line);
    std::printf("%s %s\n", what, answered ? line.c_str() : "no answer");
    std::fflush(stdout);
    return answered && line.rfind("error=0", 0) == 0;
}

bool run(filelist::PersonalFileListManager& files) {
    bool ok = true;
    long long cookie = 0;
    ok &= files.fetch_file_list("/", 0, 100, 0, false, &cookie, &on_list) == 0 && report("LIST /", cookie);
    ok &= files.create_directory("/driver", 0, false, 2, &cookie,
                                 [](int error, long long id, const std::string&, const ptree& reply, const ptree&) {
                                     answers().put(id, "error=" + std::to_string(error) + " " +
                                                           base::util::convert_ptree_to_string(reply));
                                 }) == 0 &&
          report("CREATE /driver", cookie);
    const auto control = [](long long id, const ptree& reply, const ptree&, const ptree&) {
        const bool done = !reply.empty() && reply.front().second.get<int>("error_no", -1) == 0;
        answers().put(id, std::string("error=") + (done ? "0 " : "1 ") + base::util::convert_ptree_to_obj_arraystring(reply));
    };
    ok &= files.rename_files(list_of(R"([{"srcpath":"/driver","dstpath":"/driver-renamed","isdir":"1"}])"), &cookie,
                             false, control) == 0 &&
          report("RENAME /driver -> /driver-renamed", cookie);
    ok &= files.create_directory("/driver-target", 0, false, 2, &cookie,
                                 [](int error, long long id, const std::string&, const ptree&, const ptree&) {
                                     answers().put(id, "error=" + std::to_string(error));
                                 }) == 0 &&
          report("CREATE /driver-target", cookie);
    ok &= files.move_files(list_of(R"([{"srcpath":"/driver-renamed","dstpath":"/driver-target/driver-renamed","isdir":"1"}])"),
                           &cookie, false, control) == 0 &&
          report("MOVE /driver-renamed -> /driver-target/", cookie);
    ok &= files.delete_files(list_of(R"({"files":[{"server_path":"/driver-target","is_dir":"1"}]})"), &cookie,
                             [](long long id, int error, const ptree& result, const ptree&) {
                                 answers().put(id, "error=" + std::to_string(error) + " " +
                                                       base::util::convert_ptree_to_arraystring(result));
                             }) == 0 &&
          report("DELETE /driver-target", cookie);
    ok &= files.fetch_file_list("/", 0, 100, 0, false, &cookie, &on_list) == 0 && report("LIST /", cookie);
    ok &= files.search_file_list(".", "{}", 1, 0, 100, 0, false, &cookie, &on_list) == 0 &&
          report("SEARCH cache \".\"", cookie);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, ca, login, folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--root") root = argv[i + 1];
        else if (arg == "--ca") ca = argv[i + 1];
        else if (arg == "--login") login = argv[i + 1];
        else if (arg == "--folder") folder = argv[i + 1];
    }
    if (root.empty() || ca.empty() || login.empty() || folder.empty()) {
        std::fprintf(stderr, "usage: filelist_driver --root URL --ca FILE --login FILE --folder DIR\n");
        return 2;
    }
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                            "game_zof_root_path_http", "game_zof_root_path_https"}) {
        settings()->set_string("url", key, root);
    }
    settings()->set_string("url", "zdx_upload_server", root);
    settings()->set_string("local_info", "cuid", "FILELIST-DRIVER");
    (void)base::util::set_setting_store_source(&stores);
    testkit::trust_ca(base::platform::get_res_file_path(), ca);
    if (g_object_library_manager.initialize() != 0 || !base::messageloop::initialize() ||
        g_object_http_engine.initialize() != 0 || weburl::weburlmanager_initialize() != 0) {
        std::fprintf(stderr, "filelist_driver: the runtime did not start\n");
        return 3;
    }
    auto table = weburl::get_weburlmanager();
    int code = table->set_common_param(R"({"channel":"driver","devuid":"filelist-driver"})");
    if (code == 0) code = table->init_internal_state(read_text(login));
    boost::filesystem::create_directories(folder);
    std::string user_folder = folder;
    if (user_folder.back() != '/') user_folder += '/';
    if (code == 0) code = filelist::personal_filelistmanager_initialize();
    auto files = boost::dynamic_pointer_cast<filelist::PersonalFileListManager>(get_personal_filelistmanager());
    if (code == 0 && files) code = files->init_internal_state(user_folder);
    std::printf("RESULT start %d\n", code);
    const bool ok = code == 0 && files && run(*files);
    if (files) (void)files->clear_internal_state();
    files.reset();
    filelist::personal_filelistmanager_uninitialize();
    weburl::weburlmanager_uninitialize();
    g_object_http_engine.uninitialize();
    base::messageloop::uninitialize();
    g_object_library_manager.uninitialize();
    std::printf("RESULT driver %s\n", ok ? "ok" : "failed");
    return ok ? 0 : 1;
}
