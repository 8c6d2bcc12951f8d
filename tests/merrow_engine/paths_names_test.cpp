// Path joins and name rules of the engine, the renames on a real tree on the case-insensitive
// volume, and the local path of a server path under the stored root.
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "tests/merrow_engine/engine_fixture.h"
#include "tools/civolume/case_insensitive_volume.h"
#include "tools/testkit/sandbox.h"

namespace {

namespace su = merrow::syncutil;
namespace fs = boost::filesystem;

TEST(SyncPaths, JoinsKeepTheRelativeFormAndLocalJoinsStayBelowTheRoot) {
    struct Row {
        const char* rule;
        bool local;
        const char* root;
        const char* relative;
        int code;
        const char* out;
    } rows[] = {
        {"root / with ~/a", false, "/", "~/a", 0, "/a"},
        {"the root itself", false, "/t", "~", 0, "/t"},
        {"a tilde not first", false, "/t", "a/~", 7, "kept"},
        {"an empty relative path", false, "/t", "", 7, "kept"},
        {"a local join", true, "/r", "~/a/b", 0, "/r/a/b"},
        {"a local join may not climb", true, "/r", "~/a/../../etc", 7, "kept"},
        {"a local join may not name the folder itself", true, "/r", "~/a/./b", 7, "kept"},
        {"a local join with an empty part", true, "/r", "~/a//b", 7, "kept"},
        {"a local join glued to the tilde", true, "/r", "~..", 7, "kept"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        std::string out = "kept";
        const int code = row.local ? su::get_absolute_local_path(row.root, row.relative, out)
                                   : su::get_absolute_server_path(row.root, row.relative, out);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(out, row.out);
    }
    std::string out = "kept";
    EXPECT_EQ(su::get_absolute_local_path("/r", std::string("~/a\0b", 5), out), 7);

    std::string rest = "kept";
    EXPECT_EQ(su::get_workspace_relative_path("/_zdx_.workspace/x", rest), 0);
    EXPECT_EQ(rest, "x");
    EXPECT_EQ(su::get_workspace_relative_path("/_zdx_.workspace/", rest), 1);
    EXPECT_EQ(su::get_workspace_relative_path("/a/_zdx_.workspace/x", rest), 1);
    EXPECT_EQ(rest, "x");
}

TEST(SyncNames, UploadNameRules) {
    EXPECT_TRUE(su::has_special_character("/Users/u/a:b"));
    EXPECT_FALSE(su::has_special_character("/Users/u/ab"));
    EXPECT_FALSE(su::has_special_character(""));
    EXPECT_TRUE(su::has_return_character("a\nb"));
    EXPECT_FALSE(su::has_return_character("a\rb"));
    EXPECT_TRUE(su::suffix_is_space_character("/a /b"));
    EXPECT_TRUE(su::suffix_is_space_character("/a/b\t"));
    EXPECT_FALSE(su::suffix_is_space_character("/a/b\xc2\xa0"));
    EXPECT_TRUE(su::has_4bytes_character("a\xF0\x9F\x98\x80"));
    EXPECT_FALSE(su::has_4bytes_character("a\xC3\xA9\xE4\xB8\xAD"));
    EXPECT_FALSE(su::has_4bytes_character("\x80\xF0\x9F\x98\x80")) << "a stray continuation byte ends the walk";

    std::string suffix;
    EXPECT_EQ(su::get_file_suffix("Photo.JPG", suffix), 0);
    EXPECT_EQ(suffix, "jpg");
    EXPECT_EQ(su::get_file_suffix("archive.tar.gz", suffix), 0);
    EXPECT_EQ(suffix, "gz");
    EXPECT_EQ(su::get_file_suffix("README", suffix), 1);
    EXPECT_EQ(su::get_file_suffix("name.", suffix), 1);

    std::string name;
    ASSERT_EQ(su::generate_conflict_file_name("report.docx", name, "", false), 0);
    EXPECT_EQ(name.find("report_冲突文件_"), 0u);
    EXPECT_EQ(name.substr(name.size() - 5), ".docx");
    ASSERT_EQ(su::generate_conflict_file_name(".bashrc", name, "t", false), 0);
    EXPECT_EQ(name.find(".bashrc_t_"), 0u);
    EXPECT_EQ(name.find('.', 1), std::string::npos) << "a hidden file has no extension";
    ASSERT_EQ(su::generate_conflict_file_name("dir.old/readme", name, "t", true), 0);
    EXPECT_EQ(name.substr(name.size() - 3), "_.*") << name;
    EXPECT_EQ(su::generate_conflict_file_name("", name, "", false), 7);
}

TEST(SyncNames, FileMd5) {
    testkit::Sandbox box("md5");
    std::string md5;
    ASSERT_EQ(su::get_file_md5(box.write("empty", ""), md5), 0);
    EXPECT_EQ(md5, "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(su::get_file_md5(box.write("abc", "abc"), md5), 0);
    EXPECT_EQ(md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(su::get_file_md5(box.file("missing"), md5), 2);
}

class SyncRenames : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = civolume::CaseInsensitiveVolume::unavailable_reason();
        ASSERT_TRUE(why.empty()) << why;
        volume = std::make_unique<civolume::CaseInsensitiveVolume>(box.file("backing"), box.file("mnt"));
        ASSERT_TRUE(volume->mounted()) << volume->reason();
    }
    std::string make(const std::string& relative, bool folder = false) {
        const std::string path = volume->path() + "/" + relative;
        fs::create_directories(folder ? fs::path(path) : fs::path(path).parent_path());
        if (!folder) {
            std::ofstream(path) << "x";
        }
        return path;
    }
    testkit::Sandbox box{"renames"};
    std::unique_ptr<civolume::CaseInsensitiveVolume> volume;
};

TEST_F(SyncRenames, TrimmingStopsAtTheSyncRoot) {
    const std::string root = make("My Docs ", true);
    const std::string file = make("My Docs /sub /doc. ");
    bool changed = false;
    EXPECT_EQ(su::trim_trailing_specific_character_in_path(root, file, changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(fs::exists(root + "/sub/doc"));
    EXPECT_TRUE(fs::is_directory(root)) << "the root keeps its trailing blank";

    const std::string folder = make("My Docs /dir.", true);
    EXPECT_EQ(su::trim_trailing_specific_character_in_path(root, folder, changed), 0);
    EXPECT_FALSE(changed) << "a folder loses blanks only";

    const std::string dots = make("My Docs /...");
    EXPECT_EQ(su::trim_trailing_specific_character_in_path(root, dots, changed), 2);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(fs::exists(dots));

    make("My Docs /taken");
    const std::string clash = make("My Docs /TAKEN ");
    EXPECT_EQ(su::trim_trailing_specific_character_in_path(root, clash, changed), 2)
        << "the volume ignores case, so the trimmed name exists";
    EXPECT_TRUE(fs::exists(clash));
}

TEST_F(SyncRenames, ReplacingWalksUpToTheRootOnly) {
    const std::string root = make("s:r", true);
    const std::string file = make("s:r/a:b/c?d");
    EXPECT_EQ(su::replace_specific_character_in_path(root, file), 0);
    EXPECT_TRUE(fs::exists(root + "/a_b/c_d"));
    EXPECT_TRUE(fs::is_directory(root)) << "the root keeps its name";
    EXPECT_EQ(su::replace_specific_character_in_path(root, volume->path() + "/elsewhere/x:y"), 2);
    make("s:r/p_q");
    const std::string clash = make("s:r/p|q");
    EXPECT_EQ(su::replace_specific_character_in_path(root, clash), 2);
    EXPECT_TRUE(fs::exists(clash));
}

class StoredRoot : public merrow_test::EngineFixture {};

TEST_F(StoredRoot, ServerPathsBecomeLocalOnlyBelowTheRoot) {
    if (merrow_test::edition() != "enterprise") {
        GTEST_SKIP() << "the personal edition keeps its one folder in a record of its own";
    }
    ASSERT_EQ(login(), 0);
    std::string local = "kept";
    EXPECT_EQ(su::get_absolute_local_file_path("/a", local), 1) << "no root stored";
    ASSERT_EQ(merrow::util::persist_sync_dir_info(box.path() + "/root"), 0);
    std::string root;
    ASSERT_EQ(merrow::util::load_sync_dir_info(root), 0);
    EXPECT_EQ(root, box.path() + "/root");
    ASSERT_EQ(su::get_absolute_local_file_path("/team/a.txt", local), 0);
    EXPECT_EQ(local, box.path() + "/root/全员可见/team/a.txt");
    for (const char* bad : {"/team/../../x", "/./x", "//x", "/a/.."}) {
        SCOPED_TRACE(bad);
        local = "kept";
        EXPECT_EQ(su::get_absolute_local_file_path(bad, local), 1);
        EXPECT_EQ(local, "kept");
    }
    ASSERT_EQ(merrow::util::persist_sync_dir_info(""), 0);
    EXPECT_EQ(merrow::util::load_sync_dir_info(root), 2) << "an empty root removes the entry";
}

}  // namespace
