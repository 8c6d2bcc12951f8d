#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <csignal>

#include "imageviewer/tallic/log_const.h"
#include "imageviewer/tallic/log_file_store.h"
#include "imageviewer/tallic/log_rc4.h"
#include "imageviewer/tallic/log_xml_codec.h"
#include "imageviewer/tallic/qt_log_task_mgr.h"
#include "tools/testkit/sandbox.h"

using namespace log_statistics;

namespace {

const QByteArray kKey(log_const::kRc4Key);

QString idAt(qint64 secs) {
    return QString::number(secs) + QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

TEST(LogRc4, KnownVectorsAndRoundTrip) {
    // Published RC4 test vectors.
    EXPECT_EQ(LogRc4::transform("Plaintext", "Key").toHex().toStdString(), "bbf316e8d940af0ad3");
    EXPECT_EQ(LogRc4::transform("pedia", "Wiki").toHex().toStdString(), "1021bf0420");
    EXPECT_TRUE(LogRc4::transform("", "Key").isEmpty());
    EXPECT_TRUE(LogRc4::transform("data", "").isEmpty());
    const QString text = QString::fromUtf8("统计 line\nwith \xF0\x9F\x98\x80");
    EXPECT_EQ(LogRc4::decodeToString(LogRc4::encode(text, kKey), kKey), text);
    EXPECT_TRUE(LogRc4::decodeToString(QByteArray(), kKey).isNull());
}

TEST(LogXmlCodec, RoundTripAndLayout) {
    LogItems items;
    items["view"].append(LogEntry{"click", {{"count", "$3"}, {"from", "a<b&\"c\""}}});
    items["view"].append(LogEntry{"click", {{"count", "$1"}}});
    items["edit"].append(LogEntry{"save", {{"fmt", "jpg"}}});
    TaskSizes tasks{{"1700000000AAAA", 120}, {"1700000001BBBB", 7}};
    const QString xml = LogXmlCodec::pack(items, tasks);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?><Log version=\"1.0\"><OpItem op=\"edit\""))
        << xml.toStdString();
    EXPECT_FALSE(xml.trimmed().contains('\n'));
    EXPECT_TRUE(xml.contains("<UnfinishItem upload_id=\"1700000000AAAA\" size=\"120\"/>"));
    LogItems back;
    TaskSizes backTasks;
    ASSERT_TRUE(LogXmlCodec::unpack(xml, back, backTasks));
    EXPECT_EQ(backTasks, tasks);
    ASSERT_EQ(back.size(), 2);
    ASSERT_EQ(back["view"].size(), 2);
    EXPECT_EQ(back["view"][0].values, items["view"][0].values);
    EXPECT_EQ(back["view"][1].values, items["view"][1].values);
    EXPECT_EQ(back["edit"][0].type, "save");
    LogItems broken;
    TaskSizes brokenTasks;
    EXPECT_FALSE(LogXmlCodec::unpack("<Log version=\"1.0\"><OpItem op=", broken, brokenTasks));
}

TEST(LogFileStore, ReadAcceptsOnlyLogTexts) {
    testkit::Sandbox box;
    struct Case {
        const char* name;
        QString text;
        bool accepted;
    };
    const Case cases[] = {
        {"a task file text", "<Log version=\"1.0\"/>", true},
        {"no version word", "<Log/>", false},
        {"no Log word", "<x version=\"1\"/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(box.file("sub/dir/f.dat"));
        ASSERT_TRUE(LogFileStore::writeEncrypted(path, kKey, c.text));
        QString read = "untouched";
        EXPECT_EQ(LogFileStore::readDecrypted(path, kKey, read), c.accepted);
        EXPECT_EQ(read, c.accepted ? c.text : QString("untouched"));
    }
    QString read;
    EXPECT_FALSE(LogFileStore::readDecrypted(QString::fromStdString(box.file("missing")), kKey, read));
    box.write("empty.dat", "");
    EXPECT_FALSE(LogFileStore::readDecrypted(QString::fromStdString(box.file("empty.dat")), kKey, read));
}

TEST(LogFileStore, FailedWriteKeepsTheOldFile) {
    testkit::Sandbox box;
    const QString path = QString::fromStdString(box.file("localdata.dat"));
    ASSERT_TRUE(LogFileStore::writeEncrypted(path, kKey, "<Log version=\"1.0\"/>"));
    // A file-size limit makes the write of a larger text fail half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written =
        LogFileStore::writeEncrypted(path, kKey, "<Log version=\"1.0\">" + QString(4096, 'x'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(written);
    QString read;
    ASSERT_TRUE(LogFileStore::readDecrypted(path, kKey, read));
    EXPECT_EQ(read, "<Log version=\"1.0\"/>");
    EXPECT_EQ(QDir(QString::fromStdString(box.path())).entryList(QDir::Files).size(), 1);
}

class TaskFiles : public ::testing::Test {
protected:
    void SetUp() override {
        taskFile = QString::fromStdString(box.file("users/stat/localdata.dat"));
        QDir().mkpath(QString::fromStdString(box.file("users/stat")));
        mgr.setClock([this] { return clock; });
        mgr.init(taskFile);
    }
    // A task made from one item; answers its id.
    QString addTaskAt(qint64 secs, const QString& key) {
        clock = secs;
        LogItems items;
        qint64 size = 0;
        mgr.addLogItem("op", "t", key, "v", items, size);
        const QString id = mgr.getNewTaskUploadId();
        mgr.addTask(id, size, items);
        EXPECT_TRUE(items.isEmpty());
        EXPECT_EQ(size, 0);
        return id;
    }

    testkit::Sandbox box;
    QtLogTaskMgr mgr;
    QString taskFile;
    qint64 clock = 1700000000;
};

TEST_F(TaskFiles, RoundTripOfBufferAndTasks) {
    const QString id = addTaskAt(clock, "k");
    mgr.saveTaskData2Disk();
    ASSERT_TRUE(QFile::exists(mgr.unfinishFilePath(id)));
    EXPECT_EQ(QFileInfo(mgr.unfinishFilePath(id)).fileName(), id.left(20) + ".dat");
    LogItems buffer;
    qint64 size = 0;
    mgr.addLogItem("view", "click", "count", "$2", buffer, size);
    ASSERT_TRUE(mgr.packDiskLogData(buffer, taskFile, false));
    QFile raw(taskFile);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("Log"));  // enciphered on disk

    mgr.clearTask();
    LogItems loaded;
    qint64 loadedSize = 0;
    TaskSizes unfinished;
    ASSERT_TRUE(mgr.unpackDiskLogData(taskFile, loaded, loadedSize, unfinished));
    EXPECT_FALSE(QFile::exists(taskFile));  // taken into memory
    EXPECT_EQ(loadedSize, size);
    EXPECT_EQ(loaded["view"][0].values["count"], "$2");
    ASSERT_EQ(unfinished.size(), 1);
    EXPECT_EQ(unfinished.firstKey(), id);
    mgr.addTask(id, unfinished.first());
    EXPECT_EQ(mgr.getTaskSize(), unfinished.first());
    EXPECT_FALSE(mgr.hasTaskItems(id));
}

TEST_F(TaskFiles, EleventhTaskEvictsTheOldest) {
    std::vector<QString> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(addTaskAt(1700000000 + i, QString("k%1").arg(i)));
    }
    mgr.saveTaskData2Disk();
    ASSERT_TRUE(QFile::exists(mgr.unfinishFilePath(ids[0])));
    ids.push_back(addTaskAt(1700000100, "k10"));
    const TaskSizes sizes = mgr.taskSizes();
    EXPECT_EQ(sizes.size(), 10);
    EXPECT_FALSE(sizes.contains(ids[0]));
    EXPECT_TRUE(sizes.contains(ids[1]));
    EXPECT_TRUE(sizes.contains(ids[10]));
    EXPECT_FALSE(QFile::exists(mgr.unfinishFilePath(ids[0])));
    EXPECT_TRUE(QFile::exists(mgr.unfinishFilePath(ids[1])));
}

TEST_F(TaskFiles, LargeLoadSplitsIntoTasks) {
    LogItems big;
    qint64 size = 0;
    for (int i = 0; i < 4000; ++i) {
        mgr.addLogItem("op", "t", QString("key%1").arg(i), QString(800, 'v'), big, size);
    }
    ASSERT_GT(size, 2 * log_const::kSplitSize);
    ASSERT_TRUE(mgr.packDiskLogData(big, taskFile, false));
    LogItems loaded;
    qint64 loadedSize = 0;
    TaskSizes unfinished;
    ASSERT_TRUE(mgr.unpackDiskLogData(taskFile, loaded, loadedSize, unfinished));
    ASSERT_GE(unfinished.size(), 2);
    qint64 total = loadedSize;
    for (auto it = unfinished.cbegin(); it != unfinished.cend(); ++it) {
        EXPECT_GT(it.value(), log_const::kSplitSize);
        EXPECT_LT(it.value(), log_const::kSplitSize + 1000);
        ASSERT_TRUE(QFile::exists(mgr.unfinishFilePath(it.key())));
        mgr.addTask(it.key(), it.value());
        total += it.value();
    }
    EXPECT_GE(total, size);  // each part counts its own entry overhead
    EXPECT_EQ(mgr.taskSizes().size(), unfinished.size());
    // Every item is somewhere: in a split file or still in the loaded set.
    int keys = 0;
    for (auto it = unfinished.cbegin(); it != unfinished.cend(); ++it) {
        QString text;
        ASSERT_TRUE(LogFileStore::readDecrypted(mgr.unfinishFilePath(it.key()), kKey, text));
        LogItems part;
        TaskSizes none;
        ASSERT_TRUE(LogXmlCodec::unpack(text, part, none));
        keys += part["op"][0].values.size();
    }
    keys += loaded.value("op").isEmpty() ? 0 : loaded["op"][0].values.size();
    // A part read back for its upload comes back whole, not split again.
    LogItems whole;
    qint64 wholeSize = 0;
    TaskSizes none;
    const QString firstPart = unfinished.firstKey();
    ASSERT_TRUE(mgr.unpackDiskLogData(mgr.unfinishFilePath(firstPart), whole, wholeSize, none,
                                      false));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(wholeSize, unfinished.first());
    EXPECT_EQ(keys, 4000);
}

TEST_F(TaskFiles, OldUnfinishedTasksExpireAtLoading) {
    const qint64 day = 86400;
    const qint64 now = 1700000000;
    struct Case {
        const char* name;
        qint64 age;
        bool kept;
    };
    const Case cases[] = {
        {"five whole days old stays", 5 * day + day - 1, true},
        {"six days old is dropped", 6 * day, false},
        {"made in the future stays", -day, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.clearTask();
        const QString id = addTaskAt(now - c.age, "k");
        mgr.saveTaskData2Disk();
        ASSERT_TRUE(mgr.packDiskLogData({}, taskFile, false));
        mgr.clearTask();
        clock = now;
        LogItems loaded;
        qint64 size = 0;
        TaskSizes unfinished;
        ASSERT_TRUE(mgr.unpackDiskLogData(taskFile, loaded, size, unfinished));
        EXPECT_EQ(unfinished.contains(id), c.kept);
        EXPECT_EQ(QFile::exists(mgr.unfinishFilePath(id)), c.kept);
        QFile::remove(mgr.unfinishFilePath(id));
    }
}

TEST_F(TaskFiles, AgeTestReadsTheLeadingSeconds) {
    clock = 1700000000;
    EXPECT_FALSE(mgr.checkDeleteLogFile(idAt(clock - 5 * 86400)));
    EXPECT_TRUE(mgr.checkDeleteLogFile(idAt(clock - 6 * 86400)));
    EXPECT_TRUE(mgr.checkDeleteLogFile("abcdefghijklmnop"));  // no time: as old as 1970
    EXPECT_FALSE(mgr.checkDeleteLogFile("1700000000"));       // too short to hold a time
    mgr.setLogFileSaveInterval(10);
    EXPECT_FALSE(mgr.checkDeleteLogFile(idAt(clock - 6 * 86400)));
}

TEST_F(TaskFiles, EmptyWriteDeletesAndBadFilesAreKept) {
    ASSERT_TRUE(mgr.packDiskLogData({}, taskFile, false) );
    EXPECT_FALSE(QFile::exists(taskFile));
    QFile out(taskFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not enciphered xml");
    out.close();
    EXPECT_TRUE(mgr.packDiskLogData({}, taskFile, false));
    EXPECT_FALSE(QFile::exists(taskFile));
    // A file that fails the content test is neither loaded nor deleted.
    ASSERT_TRUE(LogFileStore::writeEncrypted(taskFile, kKey, "garbage"));
    LogItems loaded;
    qint64 size = 0;
    TaskSizes unfinished;
    EXPECT_FALSE(mgr.unpackDiskLogData(taskFile, loaded, size, unfinished));
    EXPECT_TRUE(QFile::exists(taskFile));
    EXPECT_FALSE(mgr.packDiskLogData({}, "", false));
}

TEST_F(TaskFiles, ForgettingTheLastTaskDeletesTheTaskFile) {
    const QString a = addTaskAt(clock, "a");
    const QString b = addTaskAt(clock + 1, "b");
    mgr.saveTaskData2Disk();
    ASSERT_TRUE(mgr.packDiskLogData({}, taskFile, false));  // lists both tasks
    ASSERT_TRUE(QFile::exists(taskFile));
    mgr.clearLogDataByUploadId(b);
    EXPECT_FALSE(QFile::exists(mgr.unfinishFilePath(b)));
    EXPECT_TRUE(QFile::exists(taskFile));
    mgr.clearLogDataByUploadId(a);
    EXPECT_FALSE(QFile::exists(taskFile));
    EXPECT_EQ(mgr.getTaskSize(), 0);
}

TEST_F(TaskFiles, TaskFromDiskNeedsItsFile) {
    const QString id = idAt(clock);
    mgr.addTask(id, 50);
    EXPECT_TRUE(mgr.taskSizes().isEmpty());
    LogItems items;
    items["op"].append(LogEntry{"t", {{"k", "v"}}});
    ASSERT_TRUE(mgr.packDiskLogData(items, mgr.unfinishFilePath(id), true));
    mgr.addTask(id, 0);
    EXPECT_TRUE(mgr.taskSizes().isEmpty());
    mgr.addTask(id, 50);
    EXPECT_EQ(mgr.getTaskSize(), 50);
    mgr.addTask(id, 70);  // known already
    EXPECT_EQ(mgr.getTaskSize(), 50);
}

}  // namespace
