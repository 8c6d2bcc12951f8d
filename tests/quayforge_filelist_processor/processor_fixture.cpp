#include "tests/quayforge_filelist_processor/processor_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "quayforge/weburl/web_url_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

base::util::SettingStores memory_stores() {
    base::util::SettingStores stores;
    stores.app = weburl_test::app_store();
    stores.debug = debug_store();
    return stores;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::shared_ptr<MemoryDebugStore>& debug_store() {
    static std::shared_ptr<MemoryDebugStore> store;
    return store;
}

void ProcessorFixture::SetUp() {
    // A derived test that put its own manual clock in place first keeps it.
    clock = std::dynamic_pointer_cast<base::timer::ManualClock>(base::timer::current_clock());
    if (!clock) {
        clock = std::make_shared<base::timer::ManualClock>();
        base::timer::set_clock(clock);
    }
    debug_store() = std::make_shared<MemoryDebugStore>();
    setenv("XDG_DATA_HOME", box.file("data").c_str(), 1);
    ::setenv(KALLUN_AGENT_LOG_FILE_ENV, box.file("agent.log").c_str(), 1);
    ASSERT_EQ(0, g_object_library_manager.initialize());
    weburl_test::app_store() = std::make_shared<weburl_test::MemoryAppStore>();
    previous = base::util::set_setting_store_source(&memory_stores);
    ASSERT_TRUE(base::messageloop::initialize());
    service.start();
    testkit::trust_ca(base::platform::get_res_file_path(), service.certificates().ca_cert);
    auto& store = *weburl_test::app_store();
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                            "game_zof_root_path_http", "game_zof_root_path_https"}) {
        store.put("url", key, service.root());
    }
    store.put("url", "zdx_upload_server", service.root());
    store.put("local_info", "cuid", "TMMV-TEST");
    ASSERT_EQ(g_object_http_engine.initialize(), 0);
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    auto table = weburl::get_weburlmanager();
    ASSERT_EQ(table->set_common_param(R"({"channel":"test channel","devuid":"dev-id-1","vip_flag":1})"), 0);
    // The kernel scopes login cookies to the service's domains, which loopback is not.
    nlohmann::json login = service.users().by_uk("1001")->login_json();
    for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
    ASSERT_EQ(table->init_internal_state(login.dump()), 0);
    std::string common;
    ASSERT_EQ(table->get_common_param(common), 0);
    std::istringstream pairs(common);
    for (std::string pair; std::getline(pairs, pair, '&');) common_keys.push_back(pair.substr(0, pair.find('=')));
    for (const char* signed_key : {"rand", "time", "logid"}) common_keys.push_back(signed_key);
    client.ca_file = service.certificates().ca_cert;
}

void ProcessorFixture::TearDown() {
    weburl::weburlmanager_uninitialize();
    g_object_http_engine.uninitialize();
    base::messageloop::uninitialize();
    service.stop();
    base::util::set_setting_store_source(previous);
    g_object_library_manager.uninitialize();
    ::unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
    base::timer::set_clock(nullptr);
}

base::BaseProcessor::Callback ProcessorFixture::callback() {
    return [this](long long cookie, int error, const boost::property_tree::ptree& tree) -> BrowserCode {
        std::lock_guard<std::mutex> lock(mutex);
        ++last.count;
        last.cookie = cookie;
        last.error = error;
        last.tree = tree;
        return 0;
    };
}

namespace {
constexpr std::int64_t kClockStepMs = 100;
}  // namespace

Completion ProcessorFixture::run(const boost::shared_ptr<base::BaseProcessor>& processor, bool expect_completion) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        last = Completion();
    }
    const long holders = processor.use_count();
    boost::weak_ptr<base::BaseProcessor> weak = processor;
    base::messageloop::post_network_task([weak] {
        if (auto alive = weak.lock()) (void)alive->start();
    });
    // Each poll moves the clock on, firing the retries and the release that are due.
    const auto settled = [this](auto&& done) {
        return testkit::wait_until([&] {
            if (done()) return true;
            clock->advance(kClockStepMs);
            return false;
        }, std::chrono::seconds(30));
    };
    if (expect_completion) {
        EXPECT_TRUE(settled([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return last.count > 0;
        }));
    }
    // Nothing but the test holds the processor once its request, retries and release are over.
    EXPECT_TRUE(settled([&] { return processor.use_count() == holders; }))
        << "holders " << processor.use_count() << " completions " << last.count << " error " << last.error;
    std::lock_guard<std::mutex> lock(mutex);
    return last;
}

std::vector<emulator::CallRecord> ProcessorFixture::calls(const std::string& endpoint) {
    return service.calls().since(0, endpoint);
}

std::string ProcessorFixture::request_line(const emulator::CallRecord& call) const {
    const std::size_t mark = call.target.find('?');
    std::string line = call.target.substr(0, mark);
    if (mark == std::string::npos) return line;
    std::istringstream pairs(call.target.substr(mark + 1));
    char separator = '?';
    for (std::string pair; std::getline(pairs, pair, '&');) {
        const std::string key = pair.substr(0, pair.find('='));
        if (std::find(common_keys.begin(), common_keys.end(), key) != common_keys.end()) continue;
        line += separator + pair;
        separator = '&';
    }
    return line;
}

nlohmann::json ProcessorFixture::admin(const std::string& what, const nlohmann::json& body) {
    const auto answer = client.post(service.root() + "__admin/" + what, body.dump(), "application/json");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return nlohmann::json::parse(answer.body, nullptr, false);
}

std::vector<std::string> ProcessorFixture::agent_lines(const std::string& needle) const {
    std::vector<std::string> found;
    std::ifstream file(box.file("agent.log"));
    for (std::string line; std::getline(file, line);) {
        if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
}

std::vector<boost::property_tree::ptree> children(const boost::property_tree::ptree& tree) {
    std::vector<boost::property_tree::ptree> out;
    for (const auto& child : tree) out.push_back(child.second);
    return out;
}

std::string json_of(const boost::property_tree::ptree& tree) {
    if (tree.empty()) return "\"" + escape(tree.data()) + "\"";
    const bool array = tree.front().first.empty();
    std::string out(1, array ? '[' : '{');
    for (const auto& child : tree) {
        if (out.size() > 1) out += ',';
        if (!array) out += "\"" + escape(child.first) + "\":";
        out += json_of(child.second);
    }
    out += array ? ']' : '}';
    return out;
}

nlohmann::json entry_json(std::int64_t fs_id, const std::string& path, nlohmann::json extra) {
    nlohmann::json entry = {{"fs_id", fs_id},         {"path", path},         {"isdir", 0},
                            {"server_mtime", 1700000000}, {"local_mtime", 1690000000}, {"size", 42},
                            {"category", 4},          {"md5", "0123456789abcdef0123456789abcdef"}};
    for (auto& item : extra.items()) {
        if (item.value().is_null()) {
            entry.erase(item.key());
        } else {
            entry[item.key()] = item.value();
        }
    }
    return entry;
}

}  // namespace filelist_test
