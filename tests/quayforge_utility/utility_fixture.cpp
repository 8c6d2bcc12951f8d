#include "tests/quayforge_utility/utility_fixture.h"

#include <cstdlib>

#include "base/messageloop/message_loop_manager.h"
#include "quayforge/weburl/web_url_manager.h"

namespace utility_test {
namespace {

base::util::SettingStores memory_stores() {
    base::util::SettingStores stores;
    stores.app = weburl_test::app_store();
    stores.personal = personal_store();
    return stores;
}

}  // namespace

std::shared_ptr<MemoryPersonalStore>& personal_store() {
    static std::shared_ptr<MemoryPersonalStore> store;
    return store;
}

void UtilityFixture::SetUp() {
    setenv("XDG_DATA_HOME", box.file("data").c_str(), 1);
    weburl_test::app_store() = std::make_shared<weburl_test::MemoryAppStore>();
    personal_store() = std::make_shared<MemoryPersonalStore>();
    previous = base::util::set_setting_store_source(&memory_stores);
    ASSERT_TRUE(base::messageloop::initialize());
    const std::pair<const char*, const char*> roots[] = {
        {"cumbrel_http_root_path", "http://127.0.0.1:9080/"}, {"cumbrel_https_root_path", "https://127.0.0.1:9443/"},
        {"pass_http_root_path", "http://127.0.0.1:9081/"},    {"pass_https_root_path", "https://127.0.0.1:9444/"},
        {"zdx_root_path_http", "http://127.0.0.1:9082/"},     {"zdx_root_path_https", "https://127.0.0.1:9445/"},
        {"game_zof_root_path_http", "http://127.0.0.1:9083/"}, {"game_zof_root_path_https", "https://127.0.0.1:9446/"},
        {"zdx_upload_server", "https://127.0.0.1:9447"},
    };
    for (const auto& root : roots) app().put("url", root.first, root.second);
    app().put("local_info", "cuid", "TMMV-TEST");
}

void UtilityFixture::TearDown() {
    if (table_started) weburl::weburlmanager_uninitialize();
    base::messageloop::uninitialize();
    base::util::set_setting_store_source(previous);
}

void UtilityFixture::sign_in(const std::string& extra_login, const std::string& common) {
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    table_started = true;
    auto table = weburl::get_weburlmanager();
    ASSERT_EQ(table->set_common_param(common.empty()
                                          ? R"({"ua":"cumbrel-test/2.1","channel":"chan-7","devuid":"dev-9",)"
                                            R"("app_version":"7.1.0"})"
                                          : common.c_str()),
              0);
    const std::string login = R"({"uk":"4242","cookies":["TMUSS=abc","STOKEN=def"],"sign_key":")" +
                              weburl_test::base64(weburl_test::rc4("signkey01", "4242")) +
                              R"(","tmuss":"tmuss-token","stoken":"st-1","mdr":"folder7")" + extra_login + "}";
    ASSERT_EQ(table->init_internal_state(login), 0);
}

}  // namespace utility_test
