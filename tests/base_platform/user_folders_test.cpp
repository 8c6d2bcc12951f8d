#include "base/platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/app_folders.h"
#include "base/platform/client_identity.h"
#include "base/platform/platform_paths.h"
#include "base/util/digest.h"
#include "tools/testkit/sandbox.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        const char* old = std::getenv(name);
        _had = old != nullptr;
        if (_had) _old = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (_had) ::setenv(_name, _old.c_str(), 1); else ::unsetenv(_name);
    }

private:
    const char* _name;
    bool _had = false;
    std::string _old;
};

std::string account_home() { return ::getpwuid(::getuid())->pw_dir; }

TEST(UserFoldersTest, HomeBasedFoldersDropOneTrailingSlash) {
    ScopedEnv home("HOME", "/users/a/");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ("/users/a", base::platform::get_current_user_dir());
    EXPECT_EQ("/users/a/.local/share/TolmeraCumbrel", base::platform::get_app_cache_data_dir());
    EXPECT_EQ("/users/a/.local/share/TolmeraCumbrel/tmp", base::platform::get_app_tmp_dir());
    EXPECT_EQ("/users/a/Downloads", base::platform::get_app_def_download_dir());
    EXPECT_EQ("/users/a/Downloads/RemoteDownload", base::platform::get_app_remote_download_dir());
    EXPECT_EQ("/users/a/Library/Application Support/tolmeracumbrel/Cookies",
              base::platform::get_cumbrel_cookie_local_path());
    EXPECT_EQ("/users/a/Desktop", base::platform::get_sys_desktop_path());
    // The sync folders follow the account's home, not HOME.
    EXPECT_EQ(account_home() + "/Downloads/同步空间", base::platform::get_app_def_sync_dir());
    EXPECT_EQ(account_home() + "/Downloads", base::platform::get_default_sync_root_dir(""));
    EXPECT_EQ(account_home() + "/Downloads/Mine", base::platform::get_default_sync_root_dir("Mine"));

    const std::string cache = base::platform::get_app_cache_data_dir();
    EXPECT_EQ(cache + "/" + base::util::md5("tolmera_123"), base::platform::get_personal_cache_data_dir("123", ""));
    EXPECT_EQ(cache + "/abc", base::platform::get_personal_cache_data_dir("123", "abc"));
    EXPECT_EQ("", base::platform::get_personal_cache_data_dir("", "abc"));
    // The folder name comes from the login text: anything but one plain name is refused.
    for (const std::string& bad : std::vector<std::string>{"..", ".", "../x", "a/b", "/abs", std::string("a\0b", 3), std::string(256, 'n')}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ("", base::platform::get_personal_cache_data_dir("123", bad));
    }
    EXPECT_EQ(cache + "/..x", base::platform::get_personal_cache_data_dir("123", "..x"));
}

TEST(UserFoldersTest, WithoutHomeTheHomeBasedFoldersAreEmpty) {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ("", base::platform::get_current_user_dir());
    EXPECT_EQ("", base::platform::get_app_def_download_dir());
    EXPECT_EQ("", base::platform::get_app_remote_download_dir());
    EXPECT_EQ("", base::platform::get_sys_documents_path());
}

TEST(UserFoldersTest, UserFoldersFromTheXdgTable) {
    testkit::Sandbox box("xdg");
    box.write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                       "XDG_PICTURES_DIR=\"/media/pics/\"\nXDG_DOCUMENTS_DIR=\"relative\"\n");
    ScopedEnv home("HOME", "/h");
    ScopedEnv config("XDG_CONFIG_HOME", box.file("config").c_str());
    EXPECT_EQ("/h/Schreibtisch", base::platform::get_sys_desktop_path());
    EXPECT_EQ("/media/pics", base::platform::get_sys_pictures_path());
    EXPECT_EQ("/h/Documents", base::platform::get_sys_documents_path()) << "a relative entry is not used";
}

TEST(UserFoldersTest, FixedNamesAndSyncPathCheck) {
    std::vector<std::string> files{"first"};
    base::platform::get_check_version_files(files);
    EXPECT_EQ((std::vector<std::string>{"first", "../Resources/app.asar", "../Resources/core.asar",
                                        "../Resources/video_player.asar"}),
              files);
    EXPECT_EQ("transmission.db", base::platform::get_file_trans_database_name());
    EXPECT_EQ("", base::platform::get_document_dir());
    EXPECT_EQ("", base::platform::get_sys_temp_path());

    const std::string home = account_home();
    std::string users = home.substr(0, home.find_last_of('/'));
    if (users.empty()) users = "/home";
    struct Case {
        std::string path;
        bool invalid;
    };
    for (const Case& c : {Case{users + "/name", true}, Case{users + "/name/Sync", false},
                          Case{users + "/name/", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.invalid, base::platform::is_invalid_system_sync_path(c.path));
    }
    std::string original = "x";
    EXPECT_FALSE(base::platform::get_original_app_path_if_translocated(original));
    EXPECT_EQ("", original);
}

}  // namespace
