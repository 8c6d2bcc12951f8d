#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdlib>

#include "imageviewer/tallic/log_const.h"
#include "imageviewer/tallic/log_http_client.h"
#include "imageviewer/tallic/log_rc4.h"
#include "imageviewer/tallic/log_statistics_facade.h"
#include "imageviewer/tallic/qt_log_statistics.h"
#include "imageviewer/tallic/qt_log_task_mgr.h"
#include "tests/tallic/tallic_test_util.h"
#include "tools/emulator/viewerstats/statistics_endpoint.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/sandbox.h"

using namespace log_statistics;
using emulator::viewerstats::StatisticsEndpoint;
using tallic_test::q;
using tallic_test::spin_until;

namespace {

// The emulator's statistics endpoint on a loopback HTTPS server that Qt trusts.
class Upload : public ::testing::Test {
protected:
    void SetUp() override {
        endpoint.mount(server);
        server.start();
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(q(server.certificates().ca_cert)));
        QSslConfiguration::setDefaultConfiguration(conf);
        url = q(server.base_url() + "/statistics");
        taskFile = q(box.file("stat/localdata.dat"));
        mgr.setClock([this] { return clock; });
        mgr.init(taskFile);
        mgr.setAccountInfo("Cookie: TMUSS=abc; STOKEN=x ", taskFile);
        mgr.setUploadUrl(url);
    }
    void TearDown() override { endpoint.release(); }

    QString addTask(const QString& key, qint64 at) {
        clock = at;
        LogItems items;
        qint64 size = 0;
        mgr.addLogItem("view_pic", "click", key, "$2", items, size);
        const QString id = mgr.getNewTaskUploadId();
        mgr.addTask(id, size, items);
        return id;
    }
    bool settle() {
        return spin_until([&] { return !mgr.isUploading(); });
    }

    testkit::Sandbox box;
    StatisticsEndpoint endpoint;
    testkit::HttpsServer server;
    QString url;
    QString taskFile;
    qint64 clock = 1700000000;
    QtLogTaskMgr mgr;
};

TEST_F(Upload, RequestBytesQueryAndCookie) {
    mgr.setCommonParam("7.59.0.101", "mac&store#1", -1, "dev id/1+2", 1);
    const QString id = addTask("count", clock);
    const QString text = QtLogTaskMgr::packUploadData(mgr.taskItems(id));
    mgr.doTask(false);
    ASSERT_TRUE(settle());
    const auto uploads = endpoint.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const auto& up = uploads[0];
    EXPECT_TRUE(up.accepted);
    const QByteArray cipher = LogRc4::encode(text, QByteArray(log_const::kRc4Key));
    const std::string expected =
        "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"userfile\"; filename=\"file\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        cipher.toStdString() + "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
    EXPECT_EQ(up.body, expected);
    EXPECT_EQ(log_const::multipartHead().size(), 144);
    EXPECT_EQ(log_const::multipartTail().size(), 40);
    EXPECT_EQ(up.text, "op=view_pic@#type=click@#count=2\n");
    EXPECT_EQ(up.content_type, "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(up.accept, "*/*");
    EXPECT_EQ(up.cookie, "TMUSS=abc; STOKEN=x");
    const std::map<std::string, std::string> query{
        {"clienttype", "8"}, {"devuid", "dev id/1+2"}, {"channel", "mac&store#1"},
        {"version", "7.59.0.101"}, {"id", id.toStdString()}, {"vip", "1"}};
    EXPECT_EQ(up.query, query);
    EXPECT_NE(up.target.find("devuid=dev%20id%2F1%2B2&channel=mac%26store%231&"),
              std::string::npos)
        << up.target;
    EXPECT_TRUE(mgr.taskSizes().isEmpty());
    EXPECT_FALSE(QFile::exists(mgr.unfinishFilePath(id)));
}

TEST_F(Upload, AcceptedOnlyOnStatus200WithErrnoZero) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool accepted;
    };
    const Case cases[] = {
        {"errno 0", 200, "{\"errno\":0,\"request_id\":1}", true},
        {"errno 0 with a space after the colon", 200, "{\"errno\": 0}", true},
        {"errno 1", 200, "{\"errno\":1}", false},
        {"status 500 whatever the body", 500, "{\"errno\":0}", false},
        {"errno 0 only inside another member", 200, "{\"msg\":\"\\\"errno\\\":0\",\"errno\":9}",
         false},
        {"a longer member name", 200, "{\"xerrno\":0,\"errno\":5}", false},
        {"errno 01 is no number", 200, "{\"errno\":01}", false},
        {"errno as a string", 200, "{\"errno\":\"0\"}", false},
        {"no JSON", 200, "errno:0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status == 200) {
            EXPECT_EQ(LogHttpClient::responseOk(c.body), c.accepted);
        }
        mgr.clearTask();
        const QString id = addTask("k", ++clock);
        endpoint.script_replies(1, testkit::HttpResponse::json(c.status, c.body));
        mgr.doTask(true);
        ASSERT_TRUE(settle());
        EXPECT_EQ(mgr.taskSizes().contains(id), !c.accepted);
    }
}

TEST_F(Upload, IntervalAndImmediateRequests) {
    addTask("k", clock);
    endpoint.script_replies(1, testkit::HttpResponse::json(503, "{}"));
    endpoint.hold_next(1);
    mgr.doTask(false);  // nothing sent yet: no interval to wait for
    ASSERT_TRUE(spin_until([&] { return endpoint.uploads().size() == 0 && mgr.isUploading(); }));
    mgr.doTask(true);  // under way: only counted
    EXPECT_EQ(mgr.pendingImmediateUploads(), 1);
    endpoint.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(endpoint.uploads().size(), 1u);
    EXPECT_EQ(mgr.taskSizes().size(), 1);  // failure keeps the task

    clock += 5;
    mgr.doTask(false);  // the counted request goes at once despite the interval
    ASSERT_TRUE(settle());
    EXPECT_EQ(endpoint.uploads().size(), 2u);
    EXPECT_TRUE(mgr.taskSizes().isEmpty());

    addTask("k2", clock + 30);
    mgr.doTask(false);  // 30 s after the last start: waits
    EXPECT_FALSE(mgr.isUploading());
    EXPECT_EQ(endpoint.uploads().size(), 2u);
    clock += 30;  // 60 s after the last start
    mgr.doTask(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(endpoint.uploads().size(), 3u);
    clock -= 1000;  // the clock went back: not held back
    addTask("k3", clock);
    mgr.doTask(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(endpoint.uploads().size(), 4u);
}

TEST_F(Upload, SuccessSendsTheRemainingTasksNewestFirst) {
    const QString a = addTask("a", 1700000001);
    const QString b = addTask("b", 1700000002);
    const QString c = addTask("c", 1700000003);
    mgr.saveTaskData2Disk();
    mgr.doTask(true);
    ASSERT_TRUE(spin_until([&] { return mgr.taskSizes().isEmpty() && !mgr.isUploading(); }));
    const auto uploads = endpoint.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].query.at("id"), c.toStdString());
    EXPECT_EQ(uploads[1].query.at("id"), b.toStdString());
    EXPECT_EQ(uploads[2].query.at("id"), a.toStdString());
    for (const QString& id : {a, b, c}) {
        EXPECT_FALSE(QFile::exists(mgr.unfinishFilePath(id)));
    }
}

TEST_F(Upload, TasksKnownOnlyFromTheirFiles) {
    const QString onDisk = addTask("disk", 1700000001);
    mgr.saveTaskData2Disk();
    const qint64 size = mgr.getTaskSize();
    mgr.clearTask();
    mgr.addTask(onDisk, size);
    ASSERT_FALSE(mgr.hasTaskItems(onDisk));
    mgr.doTask(true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(endpoint.uploads().size(), 1u);
    EXPECT_EQ(endpoint.uploads()[0].text, "op=view_pic@#type=click@#disk=2\n");
    EXPECT_TRUE(mgr.taskSizes().isEmpty());

    const QString gone = addTask("gone", 1700000002);
    mgr.saveTaskData2Disk();
    mgr.clearTask();
    mgr.addTask(gone, 30);
    QFile::remove(mgr.unfinishFilePath(gone));
    mgr.doTask(true);
    EXPECT_FALSE(mgr.isUploading());
    EXPECT_TRUE(mgr.taskSizes().isEmpty());
    EXPECT_EQ(endpoint.uploads().size(), 1u);
}

TEST_F(Upload, CookieHeaderForms) {
    struct Case {
        const char* name;
        const char* account;
        const char* cookie;
    };
    const Case cases[] = {
        {"no colon: sent whole, trimmed", "  TMUSS=z ", "TMUSS=z"},
        {"only the first colon splits", "Cookie: TMUSS=b:c", "TMUSS=b:c"},
        {"empty: no Cookie header", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.setAccountInfo(c.account, taskFile);
        addTask("k", ++clock);
        mgr.doTask(true);
        ASSERT_TRUE(settle());
        EXPECT_EQ(endpoint.uploads().back().cookie, c.cookie);
    }
}

TEST_F(Upload, HangingRequestIsAbortedAfterTheTotalTimeout) {
    LogHttpClient client;
    client.setTimeouts(150, -5);
    EXPECT_EQ(client.totalTimeout(), 150);
    client.setTimeouts(150, 100);
    endpoint.hold_next(1);
    bool finished = false;
    bool success = true;
    int status = -1;
    client.post(url + "?clienttype=8&devuid=d&channel=c&version=v&id=1&vip=0", "", "x",
                [&](bool ok, int http) {
                    finished = true;
                    success = ok;
                    status = http;
                });
    ASSERT_TRUE(spin_until([&] { return finished; }));
    EXPECT_FALSE(success);
    EXPECT_EQ(status, 0);
    endpoint.release();
}

TEST_F(Upload, EngineLineWithoutDelayReachesTheService) {
    ::setenv("CUMBREL_STATISTICS_URL", url.toUtf8().constData(), 1);
    auto* facade = LogStatisticsFacade::instance();
    facade->setCommonParam("7.59.0.101", "mac", 8, "device-1", 0);
    facade->setAccountInfo("Cookie: TMUSS=f", taskFile);
    facade->startLineLog();
    facade->addLog("view_pic", "click", "from", "menu", 0, -1);
    facade->addLog("view_pic", "click", "count", "$1", 0, -1);
    facade->endLineLog();
    ASSERT_TRUE(spin_until([&] { return endpoint.accepted_count() == 1; }));
    const auto up = endpoint.uploads()[0];
    EXPECT_EQ(up.text, "op=view_pic@#type=click@#count=1@#from=menu\n");
    EXPECT_EQ(up.query.at("devuid"), "device-1");
    EXPECT_EQ(up.cookie, "TMUSS=f");
    facade->uninit();
}

}  // namespace
