#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

#include <string>
#include <vector>

#include "imageviewer/vantle/util/image_util.h"
#include "imageviewer/vantle/util/login_info_manager.h"
#include "imageviewer/vantle/util/param_info_manager.h"
#include "tools/testkit/sandbox.h"

namespace {

std::shared_ptr<ParamInfoManager> params() { return util::Singleton<ParamInfoManager>::instance(); }

// A parameter file: Base64 of the given bytes.
QString paramFile(const testkit::Sandbox& box, const std::string& name, const QByteArray& json) {
    return QString::fromStdString(box.write(name, json.toBase64().toStdString()));
}

QString q(const std::string& text) { return QString::fromStdString(text); }

TEST(ParamInfoManager, StoreFlagTakesOnlyTheFirstSwitchAndExactlyOne) {
    struct Case {
        const char* rule;
        QStringList arguments;
        bool store;
    };
    const std::vector<Case> cases = {
        {"exactly 1 marks the store build", {"x", "--is_appstore=1"}, true},
        {"true is not 1", {"--is_appstore=true"}, false},
        {"an empty value is not 1", {"--is_appstore="}, false},
        {"only the first switch counts", {"--is_appstore=0", "--is_appstore=1"}, false},
        {"a later switch does not undo the first", {"--is_appstore=1", "--is_appstore=0"}, true},
        {"the switch is case-sensitive", {"--IS_APPSTORE=1"}, false},
        {"no switch clears an earlier flag", {"--cid=5"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        params()->parseAppStoreFlag({"--is_appstore=1"});
        params()->parseAppStoreFlag(c.arguments);
        EXPECT_EQ(params()->getIsAppStore(), c.store);
        params()->parseAppStoreFlag({"--is_appstore=1"});
        params()->parse_param(c.arguments);
        EXPECT_EQ(params()->getIsAppStore(), c.store);
    }
}

TEST(ParamInfoManager, ParameterFilesFillTheStartFileAndTheList) {
    testkit::Sandbox box;
    const QString first = paramFile(
        box, "first.txt",
        R"({"path":"/pics/a.jpg","fsid":"11","md5":"abc","fsids":[123,"456","x",7.0,1234567890123456789,true]})");
    // A later file overwrites what it has, appends its ids; bytes after a zero are not JSON.
    const QString second = paramFile(box, "second.txt", QByteArray(R"({"md5":"def","fsids":["8"]})") +
                                                            QByteArray("\0trailing", 9));
    params()->parse_param({"--cid=1", "--param_file=" + first, "--cid=77", "--workspace_path=/ws",
                           "--param_file=" + second, "--param_file=" + q(box.file("missing"))});
    EXPECT_EQ(params()->getCid(), "77");
    EXPECT_EQ(params()->getPath(), "/pics/a.jpg");
    EXPECT_EQ(params()->getFsid(), "11");
    EXPECT_EQ(params()->getFileMd5(), "def");
    EXPECT_EQ(params()->getFsidList(), QStringList({"123", "456", "7", "1234567890123456789", "8"}));
    EXPECT_EQ(params()->getFsidListString(), "[123,456,7,1234567890123456789,8]");
    EXPECT_EQ(params()->getTemp2Path(), "/ws/temp2.data");

    // Parsing again forgets everything first.
    params()->parse_param({});
    EXPECT_EQ(params()->getCid(), "");
    EXPECT_EQ(params()->getPath(), "");
    EXPECT_EQ(params()->getFsidListString(), "[]");
    EXPECT_EQ(params()->getTemp2Path(), "./temp2.data");  // relative to the current folder
}

TEST(ParamInfoManager, UnreadableParameterFilesLeaveEverythingEmpty) {
    testkit::Sandbox box;
    struct Case {
        const char* rule;
        QByteArray content;  // written as is, not Base64
    };
    const std::vector<Case> cases = {
        {"not Base64", "*** not base64 ***"},
        {"Base64 of text that is not JSON", QByteArray("path=/a.jpg").toBase64()},
        {"Base64 of a JSON array", QByteArray(R"(["/a.jpg"])").toBase64()},
        {"members of the wrong type", QByteArray(R"({"path":5,"fsid":[1],"md5":{},"fsids":"1,2"})").toBase64()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const QString file = q(box.write("p.txt", c.content.toStdString()));
        params()->parse_param({"--param_file=" + file});
        EXPECT_EQ(params()->getPath(), "");
        EXPECT_EQ(params()->getFsid(), "");
        EXPECT_EQ(params()->getFileMd5(), "");
        EXPECT_TRUE(params()->getFsidList().isEmpty());
    }
}

TEST(ParamInfoManager, NextFsidAfterADeletion) {
    testkit::Sandbox box;
    params()->parse_param({"--param_file=" + paramFile(box, "p.txt", R"({"fsids":[1,2,3]})")});
    struct Step {
        const char* deleted;
        const char* next;
        QStringList left;
    };
    const std::vector<Step> steps = {
        {"2", "3", {"1", "3"}},  // the one that followed
        {"9", "1", {"1", "3"}},  // unknown: the first, nothing removed
        {"3", "1", {"1"}},       // the last one removed: the new last
        {"1", "", {}},
        {"1", "", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.deleted);
        EXPECT_EQ(params()->deleteAndGetNextFsid(step.deleted), step.next);
        EXPECT_EQ(params()->getFsidList(), step.left);
    }
}

TEST(ParamInfoManager, LoadedFlagIsClearedByEachParse) {
    params()->setLoaded(true);
    EXPECT_TRUE(params()->getLoaded());
    params()->parse_param({});
    EXPECT_FALSE(params()->getLoaded());
    params()->setLoaded(true);
    EXPECT_TRUE(params()->getLoaded());
}

TEST(ParamInfoManager, FolderLayoutBeforeAndAfterTheAccount) {
    testkit::Sandbox box;
    const QString w = q(box.path());
    params()->parse_param({"--workspace_path=" + w});
    const auto login = util::Singleton<LoginInfoManager>::instance();
    const QString before = login->getUserCacheDirMd5();
    if (before.isEmpty()) {
        EXPECT_EQ(params()->getLogPath("a.log"), w + "//log/a.log");
    }
    login->setCommonParam(QJsonObject{{"uid", "42"}});
    const QString u = login->getUserCacheDirMd5();
    ASSERT_EQ(u.size(), 32);
    struct Case {
        const char* rule;
        QString got;
        QString want;
    };
    const std::vector<Case> cases = {
        {"account file", params()->getTemp2Path(), w + "/temp2.data"},
        {"log file", params()->getLogPath("a.log"), w + "/" + u + "/log/a.log"},
        {"configuration file", params()->getConfigFilePath("c.ini"), w + "/" + u + "/c.ini"},
        {"image cache", params()->getImageCachePath("%1"), w + "/" + u + "/imageCache/%1"},
        {"originals", params()->getImageOriginalPath(), w + "/" + u + "/imageOriginal/original"},
        {"original thumbnails", params()->getOriginalThumbnailPath(), w + "/" + u + "/imageOriginal/thumb"},
        {"original previews", params()->getOriginalPreviewPath(), w + "/" + u + "/imageOriginal/preview"},
        {"statistics", params()->getStatisticsDir(), w + "/" + u + "/statistics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.got, c.want);
    }
    // The account manager makes the statistics folder when the account arrives.
    EXPECT_TRUE(QFileInfo(params()->getStatisticsDir()).isDir());
}

TEST(ImageUtil, CacheAndThumbnailNamesFollowTheStartParameters) {
    using util::ImageUtil;
    testkit::Sandbox box;
    const QString w = q(box.path());
    params()->parse_param({"--workspace_path=" + w, "--cid=88"});
    const auto login = util::Singleton<LoginInfoManager>::instance();
    login->setCommonParam(QJsonObject{{"uid", 42}});
    const QString u = w + "/" + login->getUserCacheDirMd5();
    const QString key = ImageUtil::cacheKey("/pics/a b.jpg", "small");

    struct Case {
        const char* rule;
        QString got;
        QString want;
    };
    const std::vector<Case> cases = {
        {"thumbnail cache", ImageUtil::formatLocalThumbnailPath("/pics/a b.jpg", "small", false),
         u + "/imageCache/thumb/" + key.left(2) + "/" + key},
        {"preview cache", ImageUtil::formatLocalThumbnailPath("/pics/a b.jpg", "small", true),
         u + "/imageCache/preview/" + key.left(2) + "/" + key},
        {"downloaded original", ImageUtil::formatCumbrelLocalTmpPath("/pics/a b.jpg", "small", true),
         u + "/imageOriginal/original/" + key.left(2) + "/" + key + "/a b.jpg"},
        {"small thumbnail by path", ImageUtil::formatServerThumbnailPath("/my pics/%5.jpg", false),
         "https://" VANTLE_TEST_THUMB_HOST "/rest/2.0/zdx/thumbnail?method=generate&app_id=47120896&ec=1"
         "&quality=80&height=144&width=144&path=%2fmy%20pics%2f%255%2ejpg&cid=88&product_type=enterprisespace"},
        {"large thumbnail by file id", ImageUtil::formatServerThumbnailPathByFsid("%1", true),
         "https://" VANTLE_TEST_THUMB_HOST "/rest/2.0/zdx/thumbnail?method=generate&app_id=47120896&ec=1"
         "&quality=100&height=1600&width=1600&fsid=%1&cid=88&product_type=enterprisespace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_TRUE(QFileInfo(u + "/imageCache/thumb/" + key.left(2)).isDir());
    EXPECT_TRUE(QFileInfo(u + "/imageOriginal/original/" + key.left(2) + "/" + key).isDir());

    // Without the create flag nothing is made; a blocked cache answers no path.
    const QString other = ImageUtil::formatCumbrelLocalTmpPath("/pics/c.jpg", "x", false);
    EXPECT_FALSE(QFileInfo(QFileInfo(other).path()).exists());
    testkit::Sandbox blocked;
    blocked.write(login->getUserCacheDirMd5().toStdString() + "/imageCache", "a file, not a folder");
    params()->parse_param({"--workspace_path=" + q(blocked.path())});
    EXPECT_EQ(ImageUtil::formatLocalThumbnailPath("/pics/a b.jpg", "small", true), "");
}

}  // namespace
