#include <gtest/gtest.h>

#include <QFile>
#include <QMetaObject>

#include <atomic>
#include <thread>

#include "imageviewer/tallic/qt_log_statistics.h"
#include "tests/tallic/tallic_test_util.h"
#include "tools/testkit/sandbox.h"

using namespace log_statistics;
using tallic_test::spin_until;

namespace {

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        taskFile = QString::fromStdString(box.file("stat/localdata.dat"));
        // Nothing listens on port 1: uploads start and fail at once.
        engine.taskMgr().setUploadUrl("https://127.0.0.1:1/statistics");
        engine.taskMgr().setClock([this] { return clock; });
    }
    void tick() {
        QMetaObject::invokeMethod(&engine, "onOneSecondTimeout", Qt::DirectConnection);
    }
    void line(const QString& key, int sendDelay, int holdTime, const QString& value = "$1") {
        engine.startLineLog();
        engine.addLog("op", "t", key, value, sendDelay, holdTime);
        engine.endLineLog();
    }
    bool uploadStarted() { return engine.taskMgr().lastUploadTime() != 0; }

    testkit::Sandbox box;
    QString taskFile;
    qint64 clock = 1700000000;
    QtLogStatistics engine;
};

TEST_F(Engine, ItemsNeedAnOpenLineAnOperationAndAKey) {
    engine.addLog("op", "t", "k", "v", 0, 5);  // no line open
    engine.startLineLog();
    engine.addLog("", "t", "k", "v", 0, 5);
    engine.addLog("op", "t", "", "v", 0, 5);
    EXPECT_TRUE(engine.buffer().isEmpty());
    EXPECT_EQ(engine.sendCountdown(), -1);
    EXPECT_EQ(engine.holdCountdown(), -1);
    engine.addLog("op", "", "k", "", -1, -1);
    engine.endLineLog();
    EXPECT_EQ(engine.buffer().size(), 1);
    EXPECT_EQ(engine.sendCountdown(), -1);
}

TEST_F(Engine, SmallestDelayAndLargestHoldWin) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> delayHold;
        int send;
        int hold;
    };
    const Case cases[] = {
        {"delays 30 and 5 leave 5, holds 3 and 8 leave 8", {{30, 3}, {5, 8}}, 5, 8},
        {"negative values mean none", {{-1, -1}, {7, -5}}, 7, -1},
        {"a later larger delay does not postpone", {{4, 2}, {9, 1}}, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtLogStatistics fresh;
        fresh.startLineLog();
        for (const auto& dh : c.delayHold) {
            fresh.addLog("op", "t", "k", "$1", dh.first, dh.second);
        }
        EXPECT_EQ(fresh.sendCountdown(), c.send);
        EXPECT_EQ(fresh.holdCountdown(), c.hold);
        fresh.endLineLog();
    }
}

TEST_F(Engine, SendDelayZeroPacksAndUploadsOnClose) {
    engine.setAccountInfo("Cookie: TMUSS=x", taskFile);
    line("k", 0, 2);  // the hold restrains only the one-second timer
    EXPECT_TRUE(engine.buffer().isEmpty());
    EXPECT_EQ(engine.bufferSize(), 0);
    EXPECT_EQ(engine.taskMgr().taskSizes().size(), 1);
    EXPECT_TRUE(uploadStarted());
    EXPECT_EQ(engine.sendCountdown(), -1);
    EXPECT_TRUE(spin_until([&] { return !engine.taskMgr().isUploading(); }));
    EXPECT_EQ(engine.taskMgr().taskSizes().size(), 1);  // failed upload keeps the task
}

TEST_F(Engine, AnotherThreadsOpenLineDefersPacking) {
    std::atomic<int> stage{0};
    std::thread other([&] {
        engine.startLineLog();
        stage = 1;
        testkit::wait_until([&] { return stage == 2; });
        engine.endLineLog();
        stage = 3;
    });
    ASSERT_TRUE(testkit::wait_until([&] { return stage == 1; }));
    line("k", 0, -1);
    EXPECT_EQ(engine.buffer().size(), 1);
    EXPECT_EQ(engine.sendCountdown(), 1);
    EXPECT_TRUE(engine.taskMgr().taskSizes().isEmpty());
    tick();  // still open: packing is retried a second later
    EXPECT_EQ(engine.sendCountdown(), 1);
    EXPECT_EQ(engine.buffer().size(), 1);
    stage = 2;
    ASSERT_TRUE(testkit::wait_until([&] { return stage == 3; }));
    other.join();
    tick();
    EXPECT_TRUE(engine.buffer().isEmpty());
    EXPECT_EQ(engine.taskMgr().taskSizes().size(), 1);
    EXPECT_TRUE(uploadStarted());
}

TEST_F(Engine, LineClosedOnAWorkerThreadUploadsOnTheEnginesThread) {
    std::thread worker([&] { line("k", 0, -1); });
    worker.join();
    EXPECT_EQ(engine.taskMgr().taskSizes().size(), 1);
    EXPECT_TRUE(spin_until([&] { return uploadStarted(); }));
}

TEST_F(Engine, HoldRestrainsTheOneSecondTimer) {
    line("k", 2, 4);
    for (int second = 1; second <= 4; ++second) {
        tick();
        SCOPED_TRACE(second);
        EXPECT_EQ(engine.buffer().size(), 1);
    }
    EXPECT_EQ(engine.sendCountdown(), 0);
    EXPECT_EQ(engine.holdCountdown(), 0);
    tick();  // the hold reaches -1 one second after 0
    EXPECT_TRUE(engine.buffer().isEmpty());
    EXPECT_TRUE(uploadStarted());
}

TEST_F(Engine, ThresholdPacksWithoutDeadlineButWaitsForTheInterval) {
    line("big", -1, -1, QString(1048576, 'x'));
    tick();
    EXPECT_TRUE(engine.buffer().isEmpty());
    EXPECT_EQ(engine.taskMgr().taskSizes().size(), 1);
    EXPECT_TRUE(uploadStarted());  // first upload: no interval to wait for
    ASSERT_TRUE(spin_until([&] { return !engine.taskMgr().isUploading(); }));
    const qint64 first = engine.taskMgr().lastUploadTime();
    clock += 30;
    tick();
    EXPECT_EQ(engine.taskMgr().lastUploadTime(), first);
    clock += 30;
    tick();
    EXPECT_EQ(engine.taskMgr().lastUploadTime(), clock);
}

TEST_F(Engine, ItemsAreDroppedAboveTheTotalLimit) {
    line("a", -1, -1, QString(10485760, 'x'));
    const qint64 size = engine.bufferSize();
    ASSERT_GT(size, 10485760);
    line("b", -1, -1);
    EXPECT_EQ(engine.bufferSize(), size);
    EXPECT_EQ(engine.buffer()["op"][0].values.size(), 1);
}

TEST_F(Engine, AccountChangesStartAndSaveTheEngine) {
    EXPECT_FALSE(engine.isRunning());
    engine.setAccountInfo("Cookie: TMUSS=a", taskFile);
    EXPECT_TRUE(engine.isRunning());
    line("kept", -1, -1);
    EXPECT_EQ(engine.buffer().size(), 1);
    engine.setAccountInfo("Cookie: TMUSS=b", taskFile);  // still signed in: nothing restarts
    EXPECT_EQ(engine.buffer().size(), 1);
    engine.setAccountInfo("", taskFile);  // signed out: saved, then reloaded from the file
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.buffer()["op"][0].values.value("kept"), "$1");
    engine.uninit();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(QFile::exists(taskFile));

    QtLogStatistics next;
    next.setAccountInfo("Cookie: TMUSS=c", taskFile);
    EXPECT_EQ(next.buffer()["op"][0].values.value("kept"), "$1");
}

TEST_F(Engine, CheckTimerSavesPacksAndUploads) {
    engine.setAccountInfo("Cookie: TMUSS=a", taskFile);
    line("k", -1, -1);
    QMetaObject::invokeMethod(&engine, "onCheckBufTimeout", Qt::DirectConnection);
    EXPECT_TRUE(engine.buffer().isEmpty());
    const auto sizes = engine.taskMgr().taskSizes();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_TRUE(uploadStarted());
    EXPECT_TRUE(QFile::exists(taskFile));  // the buffer was written before packing
}

}  // namespace
