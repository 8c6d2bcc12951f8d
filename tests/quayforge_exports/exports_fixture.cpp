#include "tests/quayforge_exports/exports_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "base/messageloop/message_loop_manager.h"
#include "base/qlm/library_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"
#include "base/util/setting_accessors.h"
#include "quayforge/weburl/web_url_manager.h"

namespace exports_test {
namespace {

std::string built_resources() { return bundle_contents() + "/Resources"; }

}  // namespace

std::string bundle_contents() {
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    const std::string root =
        build != nullptr
            ? std::string(build)
            : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().string();
    return root + "/TolmeraCumbrel.app/Contents";
}

void KernelStores::use_bundle_library(std::uint32_t id, const std::string& file) {
    auto libraries = utility::get_library_manager();
    ASSERT_TRUE(libraries);
    (void)libraries->unregister_library(id);
    ASSERT_EQ(libraries->register_library(id, bundle_contents() + "/Frameworks/" + file), 0);
}

std::string take(char* text) {
    if (text == nullptr) return std::string();
    std::string out(text);
    delete[] text;
    return out;
}

void KernelStores::SetUp() {
    ::setenv("XDG_DATA_HOME", sandbox_.path().c_str(), 1);
    ASSERT_TRUE(base::messageloop::initialize());
    std::filesystem::create_directories(cache_dir());
    ASSERT_EQ(g_object_debug_setting_manager.initialize(), 0);
    ASSERT_EQ(g_object_app_setting_manager.initialize(), 0);
    auto app = g_object_app_setting_manager.get();
    app->set_resource_folder(built_resources());
    ASSERT_EQ(app->load_data(cache_dir(), false), 0);
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    ASSERT_EQ(g_object_library_manager.initialize(), 0);
    ASSERT_EQ(g_object_personal_setting_manager.initialize(), 0);
}

void KernelStores::sign_in(const std::string& uk) {
    auto table = weburl::get_weburlmanager();
    ASSERT_TRUE(table);
    const std::string login = R"({"uk":")" + uk +
                              R"(","cookies":["TMUSS=abc","STOKEN=def"],"sign_key":"c2lnbg==","tmuss":"tm-1",)"
                              R"("stoken":"st-1"})";
    ASSERT_EQ(table->init_internal_state(login), 0);
    std::string folder;
    ASSERT_EQ(table->get_personal_cache_dir(folder), 0);
    auto personal = g_object_personal_setting_manager.get();
    personal->set_resource_folder(built_resources());
    ASSERT_EQ(personal->load_user_config(folder, cache_dir()), 0);
    signed_in_ = true;
}

std::string KernelStores::app_setting(const std::string& section, const std::string& key) {
    std::string value;
    (void)base::util::get_app_setting_value_by_key(section, key, value);
    return value;
}

void KernelStores::TearDown() {
    if (auto personal = g_object_personal_setting_manager.get()) personal->clear_user_config();
    g_object_personal_setting_manager.uninitialize();
    g_object_library_manager.uninitialize();
    weburl::weburlmanager_uninitialize();
    g_object_app_setting_manager.uninitialize();
    g_object_debug_setting_manager.uninitialize();
    base::messageloop::uninitialize();
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace exports_test
