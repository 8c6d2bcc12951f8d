#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "base/platform/app_folders.h"
#include "base/platform/platform_finder.h"
#include "base/platform/platform_library.h"
#include "base/platform/platform_open.h"
#include "base/platform/platform_print.h"
#include "base/platform/platform_bookmark.h"
#include "base/util/digest.h"
#include "base/util/string_helpers.h"
#include "desktop_fixture.h"
#include "recording_desktop_backend.h"
#include "tools/testkit/sandbox.h"

namespace fs = boost::filesystem;
namespace bp = base::platform;

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A user's home with its own config, data and application folders.
class DesktopServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? value : "");
        }
        setenv("HOME", sandbox.file("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", sandbox.file("home/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", sandbox.file("home/.local/share").c_str(), 1);
        setenv("XDG_DATA_DIRS", sandbox.file("system").c_str(), 1);
        fs::create_directories(sandbox.file("home/Desktop"));
        urls = boost::make_shared<desktop_test::FakeUrlTable>();
        urls->cache_dir = sandbox.file("cache") + "/";
        base::kernel::set_url_table(urls);
        backend = std::make_shared<desktop_test::RecordingDesktopBackend>();
        bp::set_desktop_backend(backend);
    }
    void TearDown() override {
        bp::set_desktop_backend(nullptr);
        base::kernel::set_url_table(nullptr);
        for (const auto& [name, value] : saved) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    std::string make_dir(const std::string& relative) {
        fs::create_directories(sandbox.file(relative));
        return sandbox.file(relative);
    }

    testkit::Sandbox sandbox{"desktop"};
    std::vector<std::pair<std::string, std::string>> saved;
    boost::shared_ptr<desktop_test::FakeUrlTable> urls;
    std::shared_ptr<desktop_test::RecordingDesktopBackend> backend;
};

TEST_F(DesktopServicesTest, TrashKeepsFreedesktopLayoutAndReportsOutcome) {
    const std::string trash = sandbox.file("home/.local/share/Trash");
    const std::string first = sandbox.write("work/a b%.txt", "one");
    ASSERT_TRUE(bp::remove_to_recycle_bin(first));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(testkit::read_file(trash + "/files/a b%.txt"), "one");
    const auto info = lines_of(trash + "/info/a b%.txt.trashinfo");
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "[Trash Info]");
    EXPECT_EQ(info[1], "Path=" + sandbox.file("work/a%20b%25.txt"));
    EXPECT_EQ(info[2].substr(0, 13), "DeletionDate=");

    sandbox.write("work/a b%.txt", "two");
    ASSERT_TRUE(bp::remove_to_recycle_bin(first));
    EXPECT_EQ(testkit::read_file(trash + "/files/a b%.txt.2"), "two");
    EXPECT_TRUE(fs::exists(trash + "/info/a b%.txt.2.trashinfo"));

    const std::string folder = make_dir("work/dir/sub");
    ASSERT_TRUE(bp::remove_to_recycle_bin(sandbox.file("work/dir")));
    EXPECT_TRUE(fs::is_directory(trash + "/files/dir/sub"));

    EXPECT_FALSE(bp::remove_to_recycle_bin(sandbox.file("work/missing"))) << "nothing moved is no success";
    EXPECT_FALSE(bp::remove_to_recycle_bin(""));
    EXPECT_FALSE(fs::exists(trash + "/info/missing.trashinfo"));
}

TEST_F(DesktopServicesTest, SafeDeleteReportsRealOutcome) {
    const std::string target = make_dir("target");
    sandbox.write("target/keep.txt", "x");
    sandbox.write("tree/a/b/c.txt", "x");
    fs::create_directory_symlink(target, sandbox.file("link"));
    struct Case {
        const char* name;
        std::string path;
        bool result;
    };
    const Case cases[] = {
        {"tree", sandbox.file("tree"), true},
        {"missing", sandbox.file("missing"), true},
        {"link_not_target", sandbox.file("link"), true},
        {"empty", "", false},
        {"undeletable", "/proc/self/status", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bp::safe_delete(c.path, false), c.result);
    }
    EXPECT_FALSE(fs::exists(sandbox.file("tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.file("link"))));
    EXPECT_TRUE(fs::exists(target + "/keep.txt"));
}

TEST_F(DesktopServicesTest, SidebarLinkAndSingleFavourite) {
    const std::string sync = make_dir("Sync Space");
    const std::string link = bp::get_link_alias_path(sync);
    EXPECT_EQ(link, urls->cache_dir + base::util::md5(base::util::to_lower_utf8(sync)) + "/同步空间");
    EXPECT_EQ(bp::get_link_alias_path(sandbox.file("SYNC SPACE")), link) << "letter case gives the same folder";

    ASSERT_TRUE(bp::set_side_bar(sync, true));
    ASSERT_TRUE(bp::set_side_bar(sync, true));
    EXPECT_EQ(fs::read_symlink(link).string(), sync);
    const std::string bookmarks = bp::get_sidebar_bookmarks_path();
    auto lines = lines_of(bookmarks);
    ASSERT_EQ(lines.size(), 1u) << "enabling twice keeps one favourite";
    EXPECT_EQ(lines[0], "file://" + link.substr(0, link.rfind('/')) + "/%E5%90%8C%E6%AD%A5%E7%A9%BA%E9%97%B4 同步空间");

    // A new sync folder: the old link folder goes, the new link comes.
    const std::string other = make_dir("Other");
    ASSERT_TRUE(bp::set_side_bar(other, true));
    const std::string new_link = bp::get_link_alias_path(other);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(link.substr(0, link.rfind('/'))));
    EXPECT_EQ(fs::read_symlink(new_link).string(), other);
    EXPECT_EQ(lines_of(bookmarks).size(), 2u);

    std::ofstream(bookmarks, std::ios::app) << "file:///old 工作空间\n";
    EXPECT_TRUE(bp::remove_old_side_bar());
    EXPECT_EQ(lines_of(bookmarks).size(), 2u);
    EXPECT_TRUE(bp::set_side_bar("", false));
    EXPECT_EQ(lines_of(bookmarks).size(), 1u) << "one favourite removed per call";
    EXPECT_FALSE(bp::set_side_bar("", true));
}

TEST_F(DesktopServicesTest, DesktopAlias) {
    const std::string sync = make_dir("Sync");
    const std::string other = make_dir("Other");
    const std::string alias = bp::get_desktop_alias_path(false);
    EXPECT_EQ(alias, sandbox.file("home/Desktop/同步空间"));
    EXPECT_EQ(bp::get_desktop_alias_path(true), sandbox.file("home/Desktop/工作空间"));

    struct Case {
        const char* name;
        std::string sync;
        bool enable;
        bool result;
        std::string link_after;  // empty: no link there
    };
    const Case cases[] = {
        {"make", sync, true, true, sync},
        {"same_target_again", sync, true, true, sync},
        {"other_target_refused", other, true, false, sync},
        {"empty_sync_path", "", true, false, sync},
        {"remove", sync, false, true, ""},
        {"remove_nothing", sync, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bp::set_desktop_alias(c.sync, c.enable), c.result);
        if (c.link_after.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(alias)));
        } else {
            EXPECT_EQ(fs::read_symlink(alias).string(), c.link_after);
        }
    }
    fs::create_directories(alias);
    EXPECT_FALSE(bp::set_desktop_alias(sync, true)) << "a real folder is in the way";
    EXPECT_TRUE(bp::set_desktop_alias(sync, false));
    EXPECT_TRUE(fs::is_directory(alias)) << "a real folder is never removed";

    fs::create_directory_symlink(sync, bp::get_desktop_alias_path(true));
    EXPECT_TRUE(bp::remove_old_desktop_alias());
    EXPECT_FALSE(fs::exists(fs::symlink_status(bp::get_desktop_alias_path(true))));
    EXPECT_TRUE(fs::exists(sync));
    EXPECT_TRUE(bp::remove_old_desktop_alias());
}

TEST_F(DesktopServicesTest, FolderIconsThroughBackend) {
    const std::string res = bp::get_res_file_path();
    fs::create_directories(res);
    const bool had_dir = fs::exists(res + "dir.icns");
    const bool had_auto = fs::exists(res + "autoback.icns");
    std::ofstream(res + "dir.icns") << "i";
    std::ofstream(res + "autoback.icns") << "i";
    EXPECT_TRUE(bp::refresh_folder_icon("/old", "/new"));
    EXPECT_TRUE(bp::refresh_folder_icon("", "/new2"));
    EXPECT_FALSE(bp::refresh_folder_icon("/x", ""));
    EXPECT_TRUE(bp::append_autoback_folder_icon("/backup"));
    EXPECT_TRUE(bp::remove_autoback_folder_icon("/backup"));
    EXPECT_FALSE(bp::remove_autoback_folder_icon(""));
    backend->answer = false;
    EXPECT_FALSE(bp::append_autoback_folder_icon("/backup")) << "the file manager's refusal is reported";
    const std::vector<std::vector<std::string>> expected = {
        {"icon", "/old", ""},         {"icon", "/new", res + "dir.icns"},
        {"icon", "/new2", res + "dir.icns"}, {"icon", "/backup", res + "autoback.icns"},
        {"icon", "/backup", ""},      {"icon", "/backup", res + "autoback.icns"}};
    EXPECT_EQ(backend->calls, expected);
    if (!had_dir) fs::remove(res + "dir.icns");
    if (!had_auto) fs::remove(res + "autoback.icns");
    fs::remove(res + "dir.icns");
    EXPECT_FALSE(bp::refresh_folder_icon("", "/new3")) << "no icon file";
}

TEST_F(DesktopServicesTest, OverlayIconFolder) {
    const std::string path = bp::get_mas_sync_overlay_icon_path("123", "");
    const std::string caches = path.substr(0, path.size() - 33);
    EXPECT_EQ(path, caches + base::util::md5("tolmera_123") + "/");
    EXPECT_EQ(caches.back(), '/');
    EXPECT_EQ(bp::get_mas_sync_overlay_icon_path("123", "named"), caches + "named/");
    EXPECT_EQ(bp::get_mas_sync_overlay_icon_path("", "named"), "");
}

TEST_F(DesktopServicesTest, ExecLineToArgumentVector) {
    struct Case {
        const char* name;
        const char* exec;
        std::vector<std::string> argv;
    };
    const std::string file = "/f/a b; rm -rf ~ $(x).txt";
    const Case cases[] = {
        {"file_code", "viewer --open %f", {"viewer", "--open", file}},
        {"url_list_code", "viewer %U", {"viewer", file}},
        {"no_code_appends", "viewer", {"viewer", file}},
        {"quoted", "\"/opt/my app/run\" --x \"a \\\"b\\\"\" %F", {"/opt/my app/run", "--x", "a \"b\"", file}},
        {"dropped_codes", "viewer %i %c %k %f", {"viewer", file}},
        {"percent", "viewer 100%% %f", {"viewer", "100%", file}},
        {"unclosed_quote", "viewer \"broken %f", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = sandbox.write("e.desktop", std::string("[Desktop Entry]\nType=Application\nExec=") + c.exec + "\n");
        EXPECT_EQ(bp::desktop_entry_command(entry, file), c.argv);
    }
}

TEST_F(DesktopServicesTest, ApplicationsForAFileAndOpeningWithOne) {
    const std::string apps = sandbox.file("home/.local/share/applications");
    const std::string icon = sandbox.write("icons/viewer.png", "png-bytes");
    sandbox.write("home/.local/share/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\nIcon=" + icon +
                      "\nExec=viewer --open %f\nMimeType=text/plain;text/html;\n");
    sandbox.write("home/.local/share/applications/WeChat.desktop",
                  "[Desktop Entry]\nType=Application\nName=Chat\nExec=chat %f\nMimeType=text/plain;\n");
    sandbox.write("home/.local/share/applications/hidden.desktop",
                  "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\nExec=h %f\nMimeType=text/plain;\n");
    sandbox.write("system/applications/image.desktop",
                  "[Desktop Entry]\nType=Application\nName=Images\nExec=img %f\nMimeType=image/png;\n");
    sandbox.write("system/applications/editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=edit %f\nMimeType=text/plain;\n");
    sandbox.write("home/.config/mimeapps.list", "[Default Applications]\ntext/plain=WeChat.desktop;\n");
    const std::string doc = sandbox.write("docs/note.txt", "hi");

    std::vector<bp::AppEntry> found;
    bp::get_file_open_app_info(doc, found);
    ASSERT_EQ(found.size(), 2u) << "hidden and WeChat entries are not listed";
    EXPECT_EQ(found[0][0], std::make_pair(std::string("tool_path"), apps + "/viewer.desktop"));
    EXPECT_EQ(found[0][2], std::make_pair(std::string("app_display_name"), std::string("Viewer")));
    EXPECT_EQ(found[0][3].second, apps + "/viewer.desktop");
    EXPECT_EQ(found[1][0].second, sandbox.file("system/applications/editor.desktop"));
    const std::string cached = found[0][1].second;
    EXPECT_EQ(cached, bp::get_app_tmp_dir() + "/toolIcon/" + base::util::md5(apps + "/viewer.desktop") + ".png");
    EXPECT_EQ(testkit::read_file(cached), "png-bytes");
    std::ofstream(icon) << "changed";
    EXPECT_EQ(bp::get_icon_from_apppath(apps + "/viewer.desktop"), cached);
    EXPECT_EQ(testkit::read_file(cached), "png-bytes") << "a cached icon is reused unchanged";
    fs::remove(cached);

    bp::AppEntry def;
    bp::get_file_open_default_app_info(doc, def);
    ASSERT_EQ(def.size(), 4u);
    EXPECT_EQ(def[0].second, apps + "/WeChat.desktop") << "the default is reported even when not listed";

    ASSERT_TRUE(bp::open_with_tool(sandbox.file("docs/a b; rm -rf x.txt"), apps + "/viewer.desktop"));
    EXPECT_FALSE(bp::open_with_tool(doc, "self"));
    EXPECT_FALSE(bp::open_with_tool("", apps + "/viewer.desktop"));
    EXPECT_FALSE(bp::open_with_tool(doc, sandbox.file("none.desktop")));
    const std::vector<std::vector<std::string>> expected = {
        {"open_with", sandbox.file("docs/a b; rm -rf x.txt"), "viewer", "--open", sandbox.file("docs/a b; rm -rf x.txt")}};
    EXPECT_EQ(backend->calls, expected);
}

TEST_F(DesktopServicesTest, RevealAndDisplayNames) {
    EXPECT_TRUE(bp::show_in_local({"/a/b.txt", "", "/c/d"}));
    EXPECT_TRUE(bp::show_in_local({}));
    EXPECT_EQ(backend->calls, (std::vector<std::vector<std::string>>{{"reveal", "/a/b.txt", "/c/d"}}));
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"/a/b.txt", "b.txt"}, {"/a/dir/", "dir"}, {"/", "/"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(bp::get_local_path_display_name(c.path), c.name);
    }
    EXPECT_EQ(bp::mime_type_of("/x/Note.TXT"), "text/plain");
    EXPECT_EQ(bp::mime_type_of("/x/noext"), "application/octet-stream");
}

}  // namespace

namespace {

TEST_F(DesktopServicesTest, PrintOrientationAndQueue) {
    struct Case {
        const char* name;
        double width;
        double height;
        bool landscape;
    };
    const Case cases[] = {{"wide", 3000, 1000, true}, {"tall", 1000, 3000, false}, {"square", 1000, 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bp::choose_landscape(bp::PaperSetup(), c.width, c.height), c.landscape);
    }
    bp::PaperSetup even;
    even.width = even.height = 600;
    even.left = even.right = even.top = even.bottom = 50;
    EXPECT_FALSE(bp::choose_landscape(even, 200, 100)) << "equal scales keep portrait";

    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x0b\xb8\0\0\x03\xe8", 24);
    const std::string wide = sandbox.write("wide.png", png + std::string(16, '\0'));
    std::string jpeg("\xff\xd8\xff\xe0\0\x04xx\xff\xc0\0\x11\x08\x0b\xb8\x03\xe8", 17);
    const std::string tall = sandbox.write("tall.jpg", jpeg + std::string(16, '\0'));
    const std::string junk = sandbox.write("junk.png", "not an image");
    EXPECT_TRUE(bp::print_local_image(wide));
    EXPECT_TRUE(bp::print_local_image(tall));
    EXPECT_FALSE(bp::print_local_image(junk));
    EXPECT_FALSE(bp::print_local_image(sandbox.file("missing.png")));
    EXPECT_FALSE(bp::print_local_image(""));
    EXPECT_EQ(backend->calls, (std::vector<std::vector<std::string>>{{"print", wide, "landscape"},
                                                                      {"print", tall, "portrait"}}));
}

TEST_F(DesktopServicesTest, BookmarksResolveToTheGrantedFolder) {
    const std::string folder = make_dir("granted folder/ä");
    const std::string bookmark = bp::create_accessing_security_scoped_resource(folder);
    ASSERT_FALSE(bookmark.empty());
    EXPECT_EQ(bookmark.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    const std::string url = bp::start_accessing_security_scoped_resource(bookmark);
    EXPECT_EQ(url, "file://" + sandbox.path() + "/granted%20folder/%C3%A4");
    EXPECT_TRUE(bp::stop_accessing_security_scoped_resource(url));
    struct Case {
        const char* name;
        std::string bookmark;
    };
    const Case bad[] = {{"empty", ""}, {"not_base64", "@@@@"}, {"bad_length", "abc"}, {"relative", "YWJj"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bp::start_accessing_security_scoped_resource(c.bookmark), "");
    }
    EXPECT_EQ(bp::create_accessing_security_scoped_resource(""), "");
    EXPECT_FALSE(bp::stop_accessing_security_scoped_resource(""));
}

}  // namespace
