#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/civolume/case_folding.h"
#include "tools/civolume/case_insensitive_volume.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"

namespace {

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(CaseFolding, ResolvesEachExistingPartToItsStoredSpelling) {
    testkit::Sandbox box;
    box.write("Docs/Inner/File.TXT", "x");
    box.write("Docs/inner2/a", "y");
    struct Case {
        const char* name;
        std::string path;
        std::string resolved;
        bool exists;
    } cases[] = {
        {"exact spelling", "/Docs/Inner/File.TXT", "/Docs/Inner/File.TXT", true},
        {"every part in another case", "/docs/INNER/file.txt", "/Docs/Inner/File.TXT", true},
        {"a new name keeps its spelling under a resolved folder", "/DOCS/inner/New.md", "/Docs/Inner/New.md", false},
        {"everything after a missing part stays as given", "/docs/Missing/X", "/Docs/Missing/X", false},
        {"non-ASCII letters are not folded", "/DOCS/ÄB", "/Docs/ÄB", false},
        {"the root", "/", "/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool exists = false;
        EXPECT_EQ(civolume::resolve_ignoring_case(box.path(), c.path, &exists), c.resolved);
        EXPECT_EQ(exists, c.exists);
    }
    EXPECT_TRUE(civolume::same_name_ignoring_case("ReadMe.md", "README.MD"));
    EXPECT_FALSE(civolume::same_name_ignoring_case("a.txt", "a.txt2"));
}

class CaseInsensitiveVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = civolume::CaseInsensitiveVolume::unavailable_reason();
        if (!why.empty()) TESTKIT_PEER_MISSING() << why;
        volume = std::make_unique<civolume::CaseInsensitiveVolume>(box.file("backing"), box.file("mnt"));
        ASSERT_TRUE(volume->mounted()) << volume->reason();
        root = volume->path();
    }
    std::string at(const std::string& rel) const { return root + "/" + rel; }

    testkit::Sandbox box;
    std::unique_ptr<civolume::CaseInsensitiveVolume> volume;
    std::string root;
};

TEST_F(CaseInsensitiveVolumeTest, LookupsIgnoreCaseWhileNamesKeepTheirs) {
    write(at("Report.TXT"), "first");
    ASSERT_TRUE(std::filesystem::create_directory(at("Docs")));
    write(at("docs/INNER.md"), "inner");

    EXPECT_EQ(testkit::read_file(at("report.txt")), "first");
    EXPECT_EQ(testkit::read_file(at("REPORT.txt")), "first");
    struct stat a {}, b {};
    ASSERT_EQ(stat(at("Report.TXT").c_str(), &a), 0);
    ASSERT_EQ(stat(at("rEpOrT.tXt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "one file under every spelling";

    EXPECT_EQ(entries(root), (std::vector<std::string>{"Docs", "Report.TXT"}));
    EXPECT_EQ(entries(box.file("backing/Docs")), (std::vector<std::string>{"INNER.md"})) << "the given case is stored";

    write(at("REPORT.txt"), "second");  // an open without O_EXCL reaches the existing file
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Docs", "Report.TXT"}));
    EXPECT_EQ(testkit::read_file(box.file("backing/Report.TXT")), "second");
}

TEST_F(CaseInsensitiveVolumeTest, CreatingAnotherSpellingOfAnExistingNameFails) {
    write(at("File.txt"), "x");
    ASSERT_TRUE(std::filesystem::create_directory(at("Folder")));
    int fd = open(at("FILE.TXT").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EEXIST);
    if (fd >= 0) close(fd);
    EXPECT_EQ(mkdir(at("FOLDER").c_str(), 0755), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(symlink("x", at("file.TXT").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(CaseInsensitiveVolumeTest, RenamesChangeCaseAndReplaceOtherSpellings) {
    write(at("name.txt"), "n");
    ASSERT_EQ(std::rename(at("NAME.txt").c_str(), at("Name.TXT").c_str()), 0) << "a case-only rename";
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Name.TXT"}));

    write(at("a"), "from a");
    write(at("b"), "old b");
    ASSERT_EQ(std::rename(at("A").c_str(), at("B").c_str()), 0);
    EXPECT_EQ(entries(root), (std::vector<std::string>{"B", "Name.TXT"})) << "b was replaced and respelled";
    EXPECT_EQ(testkit::read_file(at("b")), "from a");

    ASSERT_TRUE(std::filesystem::create_directories(at("Dir/Sub")));
    write(at("dir/sub/f"), "f");
    ASSERT_EQ(std::rename(at("DIR").c_str(), at("Moved").c_str()), 0);
    EXPECT_EQ(testkit::read_file(at("MOVED/SUB/F")), "f");
}

TEST_F(CaseInsensitiveVolumeTest, RemovalTimesAndSizesPassThrough) {
    ASSERT_TRUE(std::filesystem::create_directories(at("Top/Deep")));
    write(at("top/deep/Data.bin"), std::string(100000, 'd'));
    EXPECT_EQ(std::filesystem::file_size(at("TOP/DEEP/data.BIN")), 100000u);
    std::filesystem::resize_file(at("top/DEEP/data.bin"), 10);
    EXPECT_EQ(testkit::read_file(box.file("backing/Top/Deep/Data.bin")), std::string(10, 'd'));
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("TOP/deep/DATA.bin").c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(box.file("backing/Top/Deep/Data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(unlink(at("TOP/DEEP/DATA.BIN").c_str()), 0);
    EXPECT_EQ(rmdir(at("top/deep").c_str()), 0);
    EXPECT_EQ(entries(box.file("backing/Top")), std::vector<std::string>{});
    EXPECT_EQ(unlink(at("nothing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(CaseInsensitiveVolumeTest, UnmountLeavesTheBackingFolderWithTheFiles) {
    write(at("Kept.txt"), "kept");
    EXPECT_TRUE(volume->unmount());
    EXPECT_FALSE(civolume::CaseInsensitiveVolume::is_mounted(root));
    EXPECT_TRUE(entries(root).empty());
    EXPECT_EQ(testkit::read_file(box.file("backing/Kept.txt")), "kept");
}

}  // namespace
