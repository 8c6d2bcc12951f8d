#include "tests/quayforge_httpadapter/adapter_fixture.h"

#include <cstdlib>

#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tools/testkit/wait_until.h"

namespace adapter_test {

Reports& Reports::instance() {
    static Reports reports;
    return reports;
}

void Reports::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _reports.clear();
    _infos.clear();
}

void Reports::add(const Report& report) {
    std::lock_guard<std::mutex> lock(_mutex);
    _reports.push_back(report);
}

void Reports::add(const FileInfo& info) {
    std::lock_guard<std::mutex> lock(_mutex);
    _infos.push_back(info);
}

std::vector<Report> Reports::reports() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _reports;
}

std::vector<FileInfo> Reports::infos() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _infos;
}

std::size_t Reports::count_for(int id) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::size_t n = 0;
    for (const Report& r : _reports) n += r.id == id;
    for (const FileInfo& i : _infos) n += i.id == id;
    return n;
}

bool Reports::wait_for(int id, int seconds) {
    return testkit::wait_until([&] { return count_for(id) > 0; }, std::chrono::seconds(seconds));
}

bool Reports::wait_for_info(int id, int seconds) {
    return wait_for(id, seconds);
}

void on_request(int id, int result, int network_code, const char* headers_json, const char* body) {
    Reports::instance().add(Report{id, result, network_code, headers_json ? headers_json : "(null)",
                                   body ? body : "(null)"});
}

void on_file_info(int id, int status, std::int64_t length, const char* video_type, const char* headers_json) {
    Reports::instance().add(FileInfo{id, status, length, video_type ? video_type : "(null)",
                                     headers_json ? headers_json : "(null)"});
}

void AdapterFixture::SetUp() {
    Reports::instance().clear();
    setenv("XDG_DATA_HOME", box.file("data").c_str(), 1);
    weburl_test::app_store() = std::make_shared<weburl_test::MemoryAppStore>();
    previous = base::util::set_setting_store_source(&weburl_test::memory_stores);
    ASSERT_TRUE(base::messageloop::initialize());
    service.start();
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                            "game_zof_root_path_http", "game_zof_root_path_https", "zdx_thumbnail_root_path"}) {
        store().put("url", key, service.root());
    }
    store().put("url", "zdx_upload_server", service.root());
    store().put("local_info", "cuid", "TMMV-TEST");
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    ASSERT_EQ(weburl::get_weburlmanager()->set_common_param(
                  R"({"ua":"cumbrel-host-test/1.0","channel":"test","devuid":"dev-1","vip_flag":0})"),
              0);
    ASSERT_EQ(g_object_http_engine.initialize(), 0);
    httpengineadapter::HttpEngineAdapter::set_retry_interval(150);
    ASSERT_EQ(g_object_http_engine_adapter.initialize(), 0);
}

void AdapterFixture::TearDown() {
    g_object_http_engine_adapter.uninitialize();
    g_object_http_engine.uninitialize();
    weburl::weburlmanager_uninitialize();
    base::messageloop::uninitialize();
    service.stop();
    base::util::set_setting_store_source(previous);
}

void AdapterFixture::route(const std::string& name, const std::string& path, emulator::EndpointHandler handler) {
    emulator::EndpointSpec endpoint;
    endpoint.name = name;
    endpoint.paths = {path};
    endpoint.access = emulator::Access::open;
    endpoint.spaces = false;
    endpoint.form_body = false;
    endpoint.handler = std::move(handler);
    service.add_endpoint(endpoint);
}

}  // namespace adapter_test
