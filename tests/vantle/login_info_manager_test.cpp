#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <string>
#include <vector>

#include "imageviewer/vantle/util/login_info_manager.h"
#include "imageviewer/vantle/util/param_info_manager.h"
#include "imageviewer/vantle/util/util.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

QString sha1(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString member(const QString& query, const QString& key) {
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyEncoded);
}

// Every manager here writes its statistics folder below a workspace of its own.
class LoginInfoManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        util::Singleton<ParamInfoManager>::instance()->parse_param(
            {"--workspace_path=" + QString::fromStdString(box.path())});
    }
    testkit::Sandbox box;
};

TEST_F(LoginInfoManagerTest, UserFolderIsNamedFromUidElseUk) {
    struct Case {
        const char* rule;
        std::vector<const char*> messages;
        const char* sameAs;  // a message whose folder name must be the same; null: must differ
        bool named;
    };
    const std::vector<Case> cases = {
        {"uid as text and as number name the same folder", {R"({"uid":"1234"})"}, R"({"uid":1234})", true},
        {"uk names the folder when uid is 0", {R"({"uid":0,"uk":1234})"}, R"({"uid":1234})", true},
        {"a later uk never renames", {R"({"uid":5})", R"({"uk":1234})"}, R"({"uid":5})", true},
        {"a later uid renames", {R"({"uk":5})", R"({"uid":1234})"}, R"({"uid":1234})", true},
        {"no id names nothing", {R"({"uid":0,"uk":"0"})"}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        LoginInfoManager manager;
        for (const char* message : c.messages) manager.setCommonParam(json(message));
        if (!c.named) {
            EXPECT_EQ(manager.getUserCacheDirMd5(), "");
            continue;
        }
        LoginInfoManager reference;
        reference.setCommonParam(json(c.sameAs));
        EXPECT_EQ(manager.getUserCacheDirMd5().size(), 32);
        EXPECT_EQ(manager.getUserCacheDirMd5(), reference.getUserCacheDirMd5());
    }
    // Salted: not the bare digest of the id.
    LoginInfoManager manager;
    manager.setCommonParam(json(R"({"uid":1234})"));
    EXPECT_NE(manager.getUserCacheDirMd5(),
              QString::fromLatin1(QCryptographicHash::hash("1234", QCryptographicHash::Md5).toHex()));
}

TEST_F(LoginInfoManagerTest, MembersAndTheCommonQuery) {
    LoginInfoManager manager;
    EXPECT_EQ(manager.getCommonParam(), "");
    EXPECT_FALSE(manager.getIsLogin());
    manager.setCommonParam(json(R"({"channel":"ch 1","client_type":"21","vip_flag":2,"devuid":"d/1",
        "app_version":"7.1","tmuss":"T","stoken":"S","ua":"agent","userName":"n","avatorPath":5})"));
    EXPECT_TRUE(manager.getIsLogin());
    EXPECT_EQ(manager.getClientType(), 21);
    EXPECT_EQ(manager.getUa(), "agent");
    EXPECT_EQ(manager.getAvatorPath(), "");  // present but not a string
    const QString query = manager.getCommonParam();
    // Without a sign key: only vip and the log id follow the client part.
    EXPECT_TRUE(query.startsWith("clienttype=21&channel=ch%201&version=7.1&devuid=d%2f1&vip=2&logid="))
        << query.toStdString();
    EXPECT_FALSE(query.contains("rand"));
}

TEST_F(LoginInfoManagerTest, SignedQueryAndSignKeyFromUk) {
    LoginInfoManager manager;
    // "sk" deciphers with the uk and replaces "sign_key".
    const QByteArray sk = LoginInfoManager::rc4Decrypt("77", "secret").toBase64();
    manager.setCommonParam(QJsonObject{{"uid", 9}, {"uk", 77}, {"sign_key", "plain"}, {"sk", QString(sk)},
                                       {"tmuss", "T"}, {"devuid", "D"}, {"client_type", 8},
                                       {"app_version", "7.2"}});
    const QString first = manager.getCommonParam();
    const QString second = manager.getCommonParam();
    const QString time = member(first, "time");
    ASSERT_FALSE(time.isEmpty()) << first.toStdString();
    const QString base = sha1("T") + "9" + "secret" + time + "D";
    EXPECT_EQ(member(first, "rand"), sha1(base));
    EXPECT_EQ(member(first, "rand2"), sha1(base + "8" VANTLE_TEST_SIGN_CONSTANT "7.2"));
    if (member(second, "time") == time) {
        EXPECT_EQ(member(second, "rand"), member(first, "rand"));
        EXPECT_EQ(member(second, "rand2"), member(first, "rand2"));
    }

    // Without a uk, or when "sk" does not decipher, "sign_key" stays.
    for (const QJsonObject& param : {QJsonObject{{"uid", 9}, {"sign_key", "plain"}, {"sk", QString(sk)}},
                                     QJsonObject{{"uid", 9}, {"uk", 77}, {"sign_key", "plain"}, {"sk", "%%%"}}}) {
        LoginInfoManager other;
        other.setCommonParam(param);
        const QString query = other.getCommonParam();
        EXPECT_EQ(member(query, "rand"), sha1(sha1("") + "9" + "plain" + member(query, "time")));
    }
}

TEST_F(LoginInfoManagerTest, SignKeyEncipheredWithTheUid) {
    LoginInfoManager manager;
    manager.setCommonParam(QJsonObject{{"uid", 31}, {"sign_key", "old"}});
    manager.setSignKeyEncrypted(QString(LoginInfoManager::rc4Decrypt("31", QByteArray("fresh\0junk", 10)).toBase64()));
    QString query = manager.getCommonParam();
    EXPECT_EQ(member(query, "rand"), sha1(sha1("") + "31" + "fresh" + member(query, "time")));
    manager.setSignKeyEncrypted("");  // nothing to decipher: kept
    query = manager.getCommonParam();
    EXPECT_EQ(member(query, "rand"), sha1(sha1("") + "31" + "fresh" + member(query, "time")));
}

TEST(LoginInfoManager, Rc4AndHashes) {
    // The classic RC4 test vector.
    EXPECT_EQ(LoginInfoManager::rc4Decrypt("Key", "Plaintext").toHex(), "bbf316e8d940af0ad3");
    EXPECT_EQ(LoginInfoManager::rc4Decrypt("Key", ""), QByteArray());
    EXPECT_EQ(LoginInfoManager::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The log id is the URL-encoded Base64 of "seconds,random".
    const QString id = LoginInfoManager::getRandomId();
    const QString plain = QString::fromUtf8(QByteArray::fromBase64(QUrl::fromPercentEncoding(id.toLatin1()).toLatin1()));
    const QStringList parts = plain.split(',');
    ASSERT_EQ(parts.size(), 2) << plain.toStdString();
    EXPECT_NEAR(parts[0].toLongLong(), QDateTime::currentSecsSinceEpoch(), 5);
    bool ok = false;
    parts[1].toInt(&ok);
    EXPECT_TRUE(ok);
}

TEST_F(LoginInfoManagerTest, ChangeSignalAndSignOut) {
    LoginInfoManager manager;
    int changes = 0;
    QObject::connect(&manager, &LoginInfoManager::userParamChanged, [&changes] { ++changes; });
    manager.setCommonParam(json(R"({"uid":3,"tmuss":"T","stoken":"S","channel":"a","devuid":"D"})"));
    EXPECT_EQ(changes, 1);
    manager.setCommonParam(json(R"({"channel":"b"})"));  // only the channel: no signal
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(manager.getCommonParam().contains("channel=b"));
    manager.setCommonParam(json(R"({"stoken":"S2"})"));
    EXPECT_EQ(changes, 2);

    QNetworkCookieJar* before = manager.getCookieJar();
    const QString folder = manager.getUserCacheDirMd5();
    manager.clearUserParam();
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(manager.getIsLogin());
    EXPECT_EQ(manager.getUk(), 0);
    EXPECT_NE(manager.getCookieJar(), before);
    // The client identity stays.
    EXPECT_EQ(manager.getChannel(), "b");
    EXPECT_EQ(manager.getDeviceId(), "D");
    EXPECT_EQ(manager.getUserCacheDirMd5(), folder);
    EXPECT_FALSE(manager.getCommonParam().isEmpty());
    manager.clearUserParam();  // always signals
    EXPECT_EQ(changes, 4);
}

TEST_F(LoginInfoManagerTest, MessagesFromTheMainClient) {
    LoginInfoManager manager;
    struct Case {
        const char* rule;
        const char* message;
        const char* tmuss;
    };
    const std::vector<Case> cases = {
        {"action 9 applies its parameters", R"({"actionType":9,"networkParam":{"tmuss":"A"}})", "A"},
        {"action given as text", R"({"actionType":"9","networkParam":{"tmuss":"B"}})", "B"},
        {"parameters that are no object change nothing", R"({"actionType":9,"networkParam":"sealed"})", "B"},
        {"other actions are not ours", R"({"actionType":3,"networkParam":{"tmuss":"C"}})", "B"},
        {"no action", R"({"networkParam":{"tmuss":"C"}})", "B"},
        {"not JSON", "tmuss=C", "B"},
        {"action 10 signs out", R"({"actionType":10})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        manager.progressIpcMessageReveived(QString::fromUtf8(c.message));
        EXPECT_EQ(manager.getTmuss(), c.tmuss);
    }
}

TEST_F(LoginInfoManagerTest, ServerTimeEstimateFollowsTheSteadyClock) {
    LoginInfoManager manager;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_NEAR(manager.getCurrentSysTime(), now, 2);
    qint64 server = now - 100000;
    manager.setServerTime(server);
    const qint64 tick = util::Util::getTickCount();
    ASSERT_TRUE(testkit::wait_until([&] { return util::Util::getTickCount() > tick; }, std::chrono::seconds(5)));
    EXPECT_NEAR(manager.getCurrentSysTime(), server, 2);
    manager.setCommonParam(json(R"({"server_time":"1000"})"));
    const qint64 later = util::Util::getTickCount();
    ASSERT_TRUE(testkit::wait_until([&] { return util::Util::getTickCount() > later; }, std::chrono::seconds(5)));
    EXPECT_NEAR(manager.getCurrentSysTime(), 1000, 2);
}

}  // namespace
