#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include "imageviewer/vantle/util/file_util.h"
#include "tools/testkit/sandbox.h"

using util::FileUtil;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

TEST(FileUtil, PathPieces) {
    struct Case {
        const char* name;
        QStringList parts;
        bool trailing;
        const char* joined;
    };
    const Case cases[] = {
        {"drive-like first part", {"C:", "a"}, false, "C:/a"},
        {"slash kept once", {"/a/", "b"}, false, "/a/b"},
        {"trailing slash on request", {"/a", "b"}, true, "/a/b/"},
        {"empty part adds nothing", {"a", "", "b"}, false, "a/b"},
        {"double backslash becomes a slash", {"a\\\\b", "c\\d"}, false, "a/b/c\\d"},
        {"no parts", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileUtil::combinePath(c.parts, c.trailing).toStdString(), c.joined);
    }
    EXPECT_EQ(FileUtil::combinePath(std::vector<std::string>{"/文件", "b"}, false), "/文件/b");
    EXPECT_EQ(FileUtil::dirPath("/a/b.png"), "/a");
    EXPECT_EQ(FileUtil::dirPath("b.png"), "b.png");
    EXPECT_EQ(FileUtil::dirPath("/b.png"), "");
    EXPECT_EQ(FileUtil::getName("/a/b/"), "b");
    EXPECT_EQ(FileUtil::getName("/nowhere/b.png"), "b.png");
    EXPECT_EQ(FileUtil::getName("/"), "");
    EXPECT_EQ(FileUtil::getBaseName("/x/a.tar.gz"), "a");
    EXPECT_EQ(FileUtil::getCompleteBaseName("/x/a.tar.gz"), "a.tar");
    EXPECT_EQ(FileUtil::suffix("/x/a.tar.gz"), "gz");
    EXPECT_EQ(FileUtil::suffix("/x/a"), "");
    EXPECT_EQ(FileUtil::addFilePrefix("file:///x"), "file:///x");
    EXPECT_EQ(FileUtil::addFilePrefix("/a/b.png"), "file:///a/b.png");
    EXPECT_EQ(FileUtil::removeFilePrefix("/x"), "/x");
    EXPECT_EQ(FileUtil::removeFilePrefix("file:///x"), "/x");
    EXPECT_EQ(FileUtil::removeQrcPrefix("qrc:/images/a.png"), ":/images/a.png");
}

TEST(FileUtil, SizeTexts) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},           {1023, "1023 B"},          {1024, "1.00 KB"},
        {1536, "1.50 KB"},    {1048575, "1024.00 KB"},   {1048576, "1.00 MB"},
        {-5, "-5 B"},         {1125899906842624LL, "1024.00 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FileUtil::getFileSizeStr(c.bytes).toStdString(), c.text);
    }
    EXPECT_DOUBLE_EQ(FileUtil::kbOfBytes(1536), 1.5);
    EXPECT_DOUBLE_EQ(FileUtil::mbOfBytes(3 * 1048576ULL), 3.0);
    EXPECT_EQ(FileUtil::bytesOfMB(1.5), 1572864ULL);
}

TEST(FileUtil, CreateCopyRenameRemove) {
    testkit::Sandbox box;
    const QString root = qs(box.path());
    EXPECT_TRUE(FileUtil::mkdir(root + "/a/b/c"));
    EXPECT_TRUE(FileUtil::isDir(root + "/a/b/c"));
    box.write("f.txt", "one");
    EXPECT_FALSE(FileUtil::mkdir(root + "/f.txt"));
    EXPECT_FALSE(FileUtil::mkdir("relative-without-slash"));
    EXPECT_TRUE(FileUtil::makePath(root + "/m/n", true));

    const QString f = root + "/f.txt";
    EXPECT_TRUE(FileUtil::copyFile(f, f, false));
    EXPECT_TRUE(FileUtil::copyFile(f, root + "/new/dir/g.txt", false));
    EXPECT_FALSE(FileUtil::copyFile(f, root + "/new/dir/g.txt", false));
    box.write("f.txt", "two");
    EXPECT_TRUE(FileUtil::copyFile(f, root + "/new/dir/g.txt", true));
    EXPECT_EQ(testkit::read_file(box.file("new/dir/g.txt")), "two");
    EXPECT_FALSE(FileUtil::copyFile(root + "/missing", root + "/x", true));

    EXPECT_EQ(FileUtil::cumbrelCopyAndRename(root + "/missing", "x"), "");
    EXPECT_EQ(FileUtil::cumbrelCopyAndRename(f, "ignored/h.txt"), root + "/h.txt");
    EXPECT_EQ(testkit::read_file(box.file("h.txt")), "two");
    box.write("f.txt", "three");
    EXPECT_EQ(FileUtil::cumbrelCopyAndRename(f, "h.txt"), root + "/h.txt");
    EXPECT_EQ(testkit::read_file(box.file("h.txt")), "two");  // existing target: nothing copied

    EXPECT_FALSE(FileUtil::renameFile(f, "h.txt"));
    EXPECT_TRUE(FileUtil::renameFile(f, "r.txt"));
    EXPECT_TRUE(FileUtil::isFile(root + "/r.txt"));
    EXPECT_TRUE(FileUtil::renameDir(root + "/a", root + "/a2"));

    EXPECT_TRUE(FileUtil::removeFile(root + "/missing"));
    EXPECT_TRUE(FileUtil::removeRecursively(root + "/missing"));
    EXPECT_FALSE(FileUtil::deleteRecursively(root + "/missing"));
    EXPECT_FALSE(FileUtil::removeFile(root + "/a2"));
    EXPECT_TRUE(FileUtil::removeDir(root + "/r.txt"));
    EXPECT_TRUE(FileUtil::exist(root + "/r.txt"));
    EXPECT_TRUE(FileUtil::deleteRecursively(root + "/a2"));
    EXPECT_FALSE(FileUtil::exist(root + "/a2"));
}

// A tree with hidden entries and a link that points back at its own top.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        root = qs(box.path());
        box.write("src/a.jpg", "aaaa");
        box.write("src/.hidden.jpg", "hh");
        box.write("src/sub/b.jpg", "bbbbbb");
        box.write("src/sub/c.png", "c");
        box.write("src/sub/deeper/d.jpg", "dd");
        ASSERT_EQ(::symlink("..", box.file("src/sub/loop").c_str()), 0);
        box.write("outside/keep.txt", "k");
        ASSERT_EQ(::symlink(box.file("outside").c_str(), box.file("src/out").c_str()), 0);
    }
    testkit::Sandbox box;
    QString root;
};

TEST_F(Tree, CopiesDoNotFollowALinkBackIntoTheTree) {
    ASSERT_TRUE(FileUtil::copyRecursively(root + "/src", root + "/copy", false));
    EXPECT_EQ(testkit::read_file(box.file("copy/sub/deeper/d.jpg")), "dd");
    EXPECT_EQ(testkit::read_file(box.file("copy/.hidden.jpg")), "hh");
    EXPECT_EQ(QFileInfo(root + "/copy/a.jpg").permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther);
    EXPECT_FALSE(FileUtil::copyRecursively(root + "/nothing", root + "/copy2", false));

    ASSERT_TRUE(FileUtil::copyDir(root + "/src", root + "/copy3", false));
    EXPECT_TRUE(FileUtil::isFile(root + "/copy3/sub/c.png"));
    EXPECT_FALSE(FileUtil::exist(root + "/copy3/.hidden.jpg"));
    EXPECT_FALSE(FileUtil::copyDir(root + "/src", root + "/copy3", false));
    EXPECT_TRUE(FileUtil::copyDir(root + "/src", root + "/copy3", true));
}

TEST_F(Tree, ListingsAndSizes) {
    QStringList typical = FileUtil::getTypicalFiles(root + "/src", {"*.jpg"}, true);
    typical.sort();
    EXPECT_EQ(typical, (QStringList{root + "/src/.hidden.jpg", root + "/src/a.jpg",
                                    root + "/src/sub/b.jpg", root + "/src/sub/deeper/d.jpg"}));
    EXPECT_EQ(FileUtil::getTypicalFiles(root + "/src", {"*.jpg"}, false).size(), 2);

    QStringList paths = FileUtil::getSubPaths(root + "/src", {}, true);
    paths.sort();
    EXPECT_TRUE(paths.contains(root + "/src/a.jpg"));
    EXPECT_FALSE(paths.contains(root + "/src/.hidden.jpg"));
    EXPECT_TRUE(paths.contains(root + "/src/sub/c.png"));
    EXPECT_TRUE(paths.contains(root + "/src/out/keep.txt"));
    EXPECT_EQ(FileUtil::getSubDirs(root + "/src"),
              (QStringList{root + "/src/out", root + "/src/sub"}));

    // A predicate that accepts nothing still counts everything below the first level.
    EXPECT_EQ(FileUtil::getDirBytesSize(root + "/src", [](const QString&) { return false; }),
              1 + 6 + 1 + 2);
    EXPECT_EQ(FileUtil::getDirBytesSize(root + "/src", {}), 4 + 1 + 6 + 1 + 2);
    EXPECT_EQ(FileUtil::getDirBytesSize(root + "/none", {}), 0);
}

TEST_F(Tree, RemovalUnlinksLinksAndKeepsTheirTargets) {
    EXPECT_TRUE(FileUtil::removeDir(root + "/src"));
    EXPECT_FALSE(FileUtil::exist(root + "/src"));
    EXPECT_EQ(testkit::read_file(box.file("outside/keep.txt")), "k");
}

TEST(FileUtil, ReadsWritesAndChecksums) {
    testkit::Sandbox box;
    const QString root = qs(box.path());
    box.write("crlf.txt", "\xEF\xBB\xBFline1\r\nline2\r\n");
    EXPECT_EQ(FileUtil::readFile(root + "/crlf.txt"), QByteArray("line1\nline2\n"));
    EXPECT_EQ(FileUtil::readFileToVector(root + "/crlf.txt").size(), 12u);
    EXPECT_EQ(FileUtil::readString(root + "/missing"), "");

    EXPECT_TRUE(FileUtil::writeString(root + "/deep/er/w.txt", QString::fromUtf8("写入")));
    EXPECT_EQ(testkit::read_file(box.file("deep/er/w.txt")), "写入");
    EXPECT_TRUE(FileUtil::writeCharVector(root + "/v.bin", {'a', '\0', 'b'}));
    EXPECT_EQ(testkit::read_file(box.file("v.bin")), std::string("a\0b", 3));
    EXPECT_EQ(FileUtil::fileMd5(root + "/v.bin"), "70350f6027bce3713f6b76473084309b");
    EXPECT_EQ(FileUtil::fileMd5(root + "/missing"), "");
    EXPECT_EQ(FileUtil::getFileSize(root + "/v.bin"), 3);
    EXPECT_EQ(FileUtil::getFileSize(root + "/missing"), 0);
}

TEST(FileUtil, FailedWriteKeepsTheOldFile) {
    testkit::Sandbox box;
    const QString path = qs(box.file("keep.txt"));
    ASSERT_TRUE(FileUtil::writeString(path, "old content"));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = FileUtil::writeByteArray(path, QByteArray(5000, 'x'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(written);
    EXPECT_EQ(testkit::read_file(box.file("keep.txt")), "old content");
    EXPECT_EQ(QDir(qs(box.path())).entryList(QDir::Files).size(), 1);
}

TEST(FileUtil, BundleVersion) {
    testkit::Sandbox box;
    const QString root = qs(box.path());
    box.write("V.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
              "<key>CFBundleVersion</key><string>9.9</string>"
              "<key>CFBundleShortVersionString</key><string>7.61.2</string></dict></plist>");
    box.write("W.app/Contents/Info.plist",
              "<plist><dict><key>CFBundleVersion</key><string>3.1</string></dict></plist>");
    struct Case {
        const char* name;
        QString path;
        const char* version;
    };
    const Case cases[] = {
        {"bundle folder", root + "/V.app", "7.61.2"},
        {"file inside Contents", root + "/V.app/Contents/MacOS", "7.61.2"},
        {"the list itself", root + "/V.app/Contents/Info.plist", "7.61.2"},
        {"only the bundle version", root + "/W.app", "3.1"},
        {"no list", root + "/none.app", "7.59.0.101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileUtil::getFileVersion(c.path).toStdString(), c.version);
    }
}

}  // namespace
