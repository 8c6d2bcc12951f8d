#include <gtest/gtest.h>

#include <QJsonDocument>

#include "imageviewer/vantle/util/json_util.h"

using util::JsonUtil;

namespace {

QString lastDebug;
void capture(QtMsgType, const QMessageLogContext&, const QString& msg) { lastDebug = msg; }

TEST(JsonUtil, ParsersTellSuccess) {
    bool ok = true;
    EXPECT_TRUE(JsonUtil::convertStringToJsonObj("", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(JsonUtil::convertStringToJsonObj("[1,2]", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(JsonUtil::convertByteToJsonObj("[1,2]", &ok).isEmpty());
    EXPECT_TRUE(ok);  // well formed, of the other kind
    EXPECT_EQ(JsonUtil::convertStringToJsonObj(QString("{\"a\":1}") + QChar(0) + "junk", &ok)
                  .value("a")
                  .toInt(),
              1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(JsonUtil::convertStdStringToJsonObj("{\"名\":\"值\"}", &ok).value("名").toString(),
              "值");
    EXPECT_TRUE(JsonUtil::convertStringToJsonArr("{}", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(JsonUtil::convertStringToJsonArr("[1]", nullptr).size(), 1);

    qInstallMessageHandler(capture);
    EXPECT_TRUE(JsonUtil::convertByteToJsonObj("{bad", &ok).isEmpty());
    qInstallMessageHandler(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(lastDebug.startsWith("convToJsonObj error : ")) << lastDebug.toStdString();
}

TEST(JsonUtil, WritersAreCompact) {
    QJsonObject obj{{"b", 1}, {"a", QJsonArray{"x", 2}}};
    EXPECT_EQ(JsonUtil::convertJsonObjToString(obj), "{\"a\":[\"x\",2],\"b\":1}");
    EXPECT_EQ(JsonUtil::convertJsonObjToByte(obj), QByteArray("{\"a\":[\"x\",2],\"b\":1}"));
    EXPECT_EQ(JsonUtil::convertJsonToString(QJsonValue("s")), "");
    EXPECT_EQ(JsonUtil::convertJsonToString(QJsonValue(obj)), "{\"a\":[\"x\",2],\"b\":1}");
    EXPECT_EQ(JsonUtil::convertStringListToString({"a", "b c"}), "[\"a\",\"b c\"]");
}

TEST(JsonUtil, ListsKeepPositions) {
    const QJsonArray mixed{"a", 3, "c"};
    EXPECT_EQ(JsonUtil::convertJsonArrToStringList(mixed), (QStringList{"a", "", "c"}));
    const QList<QJsonObject> objects = JsonUtil::convertJsonArrToList(QJsonArray{QJsonObject{{"k", 1}}, 5});
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0].value("k").toInt(), 1);
    EXPECT_TRUE(objects[1].isEmpty());
    EXPECT_EQ(JsonUtil::convertListToJsonArr(objects).size(), 2);
    bool ok = false;
    EXPECT_EQ(JsonUtil::convertStringToStringList("[\"x\",null]", &ok), (QStringList{"x", ""}));
    EXPECT_TRUE(ok);
}

TEST(JsonUtil, TypedGetters) {
    const QJsonObject o = QJsonDocument::fromJson(
                              R"({"i":3,"f":2.5,"big":3e10,"neg":-2.9,"s":"t","n":1,"b":true,
                                  "o":{"x":1},"a":[1]})")
                              .object();
    struct IntCase {
        const char* key;
        int result;
    };
    for (const IntCase& c : {IntCase{"missing", 7}, IntCase{"s", 7}, IntCase{"i", 3},
                             IntCase{"f", 0}, IntCase{"big", 0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonUtil::getIntFromJsonObj(o, c.key, 7), c.result);
    }
    EXPECT_EQ(JsonUtil::getInt64FromJsonObj(o, "neg", 9), -2);
    EXPECT_EQ(JsonUtil::getInt64FromJsonObj(o, "big", 9), 30000000000LL);
    EXPECT_EQ(JsonUtil::getInt64FromJsonObj(o, "s", 9), 9);
    EXPECT_EQ(JsonUtil::getStringFromJsonObj(o, "n", "d"), "d");
    EXPECT_EQ(JsonUtil::getStringFromJsonObj(o, "s", "d"), "t");
    EXPECT_TRUE(JsonUtil::getBoolFromJsonObj(o, "b", false));
    EXPECT_FALSE(JsonUtil::getBoolFromJsonObj(o, "i", false));
    EXPECT_DOUBLE_EQ(JsonUtil::getDoubleFromJsonObj(o, "f", 0), 2.5);
    EXPECT_EQ(JsonUtil::getObjectFromJsonObj(o, "o", {}).value("x").toInt(), 1);
    EXPECT_TRUE(JsonUtil::getObjectFromJsonObj(o, "a", {}).isEmpty());
    EXPECT_EQ(JsonUtil::getArrayFromJsonObj(o, "a", {}).size(), 1);
}

}  // namespace
