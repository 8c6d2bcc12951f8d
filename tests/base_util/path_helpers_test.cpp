#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "base/util/encoding_conversion.h"
#include "base/util/file_facts.h"
#include "base/util/file_types.h"
#include "base/util/path_names.h"
#include "base/util/relative_paths.h"
#include "base/util/string_helpers.h"
#include "base/util/upload_ignore.h"
#include "tests/base_util/fake_setting_stores.h"
#include "tools/testkit/sandbox.h"

namespace {

using namespace base::util;

TEST(PathNames, NamesParentsAndTypes) {
    const struct {
        const char* path;
        const char* name;
        const char* local_parent;
        const char* type;
    } cases[] = {
        {"/a/b.txt", "b.txt", "/a", "txt"},
        {"/a/dir/", "", "/a/dir", ""},
        {"plain", "plain", "plain", ""},
        {"/x", "x", "", ""},
        {"/a/archive.tar.GZ", "archive.tar.GZ", "/a", "GZ"},
        {"/a/.profile", ".profile", "/a", "profile"},
        {"/a.b/c", "c", "/a.b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(get_file_name(std::string(c.path)), c.name);
        EXPECT_EQ(get_server_file_name(c.path), c.name);
        EXPECT_EQ(get_local_parent_path(std::string(c.path)), c.local_parent);
        EXPECT_EQ(get_local_file_type(c.path), c.type);
        EXPECT_EQ(get_server_file_type(c.path), c.type);
    }
    EXPECT_EQ(get_file_name(std::wstring(L"/a/\u00e9.txt")), L"\u00e9.txt");
    EXPECT_EQ(get_local_parent_path(std::wstring(L"/a/\u00e9.txt")), L"/a");
}

TEST(PathNames, ParentPathFollowsPathElements) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b", "/a"}, {"/a", "/"}, {"name", ""}, {"/a/b/", "/a/b"}, {"", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(get_parent_path(std::string(c.path)), c.parent);
    }
    EXPECT_EQ(get_parent_path(std::wstring(L"/\u4e2d/\u6587")), L"/\u4e2d");
    EXPECT_EQ(get_parent_path(std::wstring()), L"/");
}

TEST(StringHelpers, SplitDropsEmptyPartsAndLowerKeepsNonAscii) {
    EXPECT_EQ(split_string(",a,,b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_string("", ','), std::vector<std::string>{});
    EXPECT_EQ(split_string("abc", ','), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(split_string("jpg|png", '|'), (std::vector<std::string>{"jpg", "png"}));
    EXPECT_EQ(to_lower_utf8("AbC\xC3\x89Z"), "abc\xC3\x89z");
    EXPECT_EQ(to_lower_utf8(""), "");
}

TEST(PathNames, ChildPathIgnoresAsciiCaseAndIsNeverItself) {
    const struct {
        const char* parent;
        const char* candidate;
        bool child;
    } cases[] = {
        {"/A", "/a/b", true},   {"/a", "/a", false},   {"/a/", "/a", false},   {"/a", "/a/", false},
        {"/a", "/ab", false},   {"/a/", "/a/b/c", true}, {"", "/a", true},    {"/a/b", "/a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " | " + c.candidate);
        EXPECT_EQ(is_child_path(c.parent, c.candidate, '/'), c.child);
    }
}

TEST(RelativePaths, TildeFormsInBothDirections) {
    std::string out = "untouched";
    EXPECT_EQ(get_absolute_server_path("/", "~/x", out), 0);
    EXPECT_EQ(out, "/x");
    EXPECT_EQ(get_absolute_server_path("/root", "~/x", out), 0);
    EXPECT_EQ(out, "/root/x");
    EXPECT_EQ(get_absolute_server_path("/root", "~", out), 0);
    EXPECT_EQ(out, "/root");
    out = "untouched";
    EXPECT_EQ(get_absolute_server_path("/", "x", out), 7);
    EXPECT_EQ(get_absolute_server_path("", "~/x", out), 7);
    EXPECT_EQ(get_absolute_local_path("/", "~/x", out), 0);
    EXPECT_EQ(out, "//x") << "a local root of / gets no special case";
    EXPECT_EQ(get_absolute_local_path("/home/u", "~/d/f", out), 0);
    EXPECT_EQ(out, "/home/u/d/f");

    EXPECT_EQ(convert_full_path_to_shorten_path("/r", "/r/x", true), "~/x");
    EXPECT_EQ(convert_full_path_to_shorten_path("/r/", "/r/x", true), "~x");
    EXPECT_EQ(convert_full_path_to_shorten_path("/R", "/r/x\\y", false), "~/x/y");
    EXPECT_EQ(convert_full_path_to_shorten_path("/r", "/r/", true), "~");
}

TEST(UploadIgnore, NamesThatAreNeverUploaded) {
    const struct {
        const char* path;
        bool ignored;
    } cases[] = {
        {"/d/report.docx.part", true},
        {"/d/~$report.docx", true},
        {"/d/.DS_Store", true},
        {"/d/Icon\r", true},
        {"/d/MyIcon", false},  // a user's file, not the folder icon
        {"/d/Icon", false},
        {"/d/Ico", false},
        {"/d/photo.jpg", false},
        {"/d/movie.tolmeralirra.downloading", true},
        {"/d/movie.tolmeralirra.downloading.cfg", true},
        {"/d/a.crdownload", true},
        {"/d/backup~", true},
        {"/d/.~lock.x#", true},
        {"/d/desktop.ini", true},
        {"/d/my desktop.ini", false},
        {"/d/__MACOSX", true},
        {"/d/x.td.cfg", true},
        {"/d/x.TMP", false},  // case-sensitive like the patterns
        {"/d/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_upload_file_need_ignored(c.path), c.ignored);
    }
}

TEST(FileTypes, ListsComeFromTheApplicationSettings) {
    base_util_test::FakeStoresScope scope;
    scope.stores.app->values[{"application", "img_type"}] = "jpg|png|HEIC";
    scope.stores.app->values[{"application", "video_type"}] = "mp4|mkv";
    EXPECT_TRUE(is_image_type("/a/b.jpg"));
    EXPECT_FALSE(is_image_type("/a/b.JPG")) << "image types compare case-sensitively";
    EXPECT_TRUE(is_image_type("/a/b.HEIC"));
    EXPECT_FALSE(is_image_type("/a/jpg"));
    EXPECT_TRUE(is_video_type("/a/b.MP4")) << "video types compare lower-cased";
    EXPECT_FALSE(is_video_type("/a/b.avi"));
    scope.stores.app_running = false;
    EXPECT_FALSE(is_image_type("/a/b.jpg"));
}

TEST(FileFacts, SizeAndModificationTime) {
    testkit::Sandbox box;
    const std::string file = box.write("f.bin", std::string(1234, 'x'));
    struct utimbuf times {1000000000, 1500000000};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(get_file_size(file), 1234);
    EXPECT_EQ(get_file_last_mtime(file), 1500000000);
    EXPECT_EQ(get_file_size(box.path()), -1) << "a folder has no file size";
    EXPECT_EQ(get_file_size(box.file("missing")), -1);
    EXPECT_EQ(get_file_last_mtime(box.file("missing")), -1);
    EXPECT_EQ(get_file_size(""), -1);
    EXPECT_EQ(get_file_last_mtime(""), -1);
}

TEST(EncodingConversion, ConvertsNamedCharsetsAndKeepsTextOnFailure) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // two Chinese characters
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    EXPECT_EQ(convert_encoding(utf8, "GBK", "UTF-8"), gbk);
    EXPECT_EQ(convert_encoding(gbk, "UTF-8", "GBK"), utf8);
    EXPECT_EQ(convert_encoding("abc", "NO-SUCH-CHARSET", "UTF-8"), "abc");
    // This process runs under a UTF-8 or C locale, never GBK: the text passes unchanged.
    EXPECT_EQ(convert_to_system_encoding(utf8), utf8);
    EXPECT_EQ(convert_from_system_encoding(gbk), gbk);
}

}  // namespace
