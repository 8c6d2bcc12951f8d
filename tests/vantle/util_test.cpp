#include <gtest/gtest.h>

#include <QFileInfo>

#include "imageviewer/vantle/util/util.h"
#include "tools/testkit/sandbox.h"

using util::Util;

namespace {

TEST(Util, AesRoundTripAndSizes) {
    const QString key = "0123456789abcdef0123456789abcdef";
    const QString iv = "fedcba9876543210";
    struct Case {
        const char* name;
        QString plain;
        int base64Length;
    };
    const Case cases[] = {
        {"15 bytes fill one block", QString(15, 'a'), 24},
        {"16 bytes gain a whole padding block", QString(16, 'a'), 44},
        {"multi-byte text of 16 UTF-8 bytes", QString::fromUtf8("参数 param=1&x"), 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString cipher;
        ASSERT_TRUE(Util::aesCbcEncrypt(key, iv, c.plain, cipher));
        EXPECT_EQ(cipher.size(), c.base64Length);
        QString back;
        ASSERT_TRUE(Util::aesCbcDecrypt(key, iv, cipher, back));
        EXPECT_EQ(back, c.plain);
        QString wrong = "kept";
        const bool decrypted =
            Util::aesCbcDecrypt("ffffffffffffffffffffffffffffffff", iv, cipher, wrong);
        EXPECT_TRUE(!decrypted || wrong != c.plain);
    }
}

TEST(Util, AesKnownAnswerAndRefusals) {
    // openssl enc -aes-256-cbc -K <hex of the key text> -iv <hex of the iv text> of "hello"
    QString cipher;
    ASSERT_TRUE(Util::aesCbcEncrypt("0123456789abcdef0123456789abcdef", "fedcba9876543210",
                                    "hello", cipher));
    QString expected;
    {
        FILE* p = popen("printf hello | openssl enc -aes-256-cbc -base64 -K "
                        "3031323334353637383961626364656630313233343536373839616263646566 -iv "
                        "66656463626139383736353433323130",
                        "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
        pclose(p);
        expected = QString::fromLatin1(buf).trimmed();
    }
    EXPECT_EQ(cipher, expected);
    QString out = "previous";
    EXPECT_TRUE(Util::aesCbcEncrypt("k", "i", "", out));
    EXPECT_EQ(out, "previous");
    EXPECT_FALSE(Util::aesCbcEncrypt("short key", "fedcba9876543210", "x", out));
    EXPECT_FALSE(Util::aesCbcDecrypt("0123456789abcdef0123456789abcdef", "fedcba9876543210",
                                     "AAAA", out));  // 3 bytes: not whole blocks
    EXPECT_EQ(out, "previous");
}

TEST(Util, VersionCompare) {
    struct Case {
        const char* left;
        const char* right;
        int result;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0}, {"1.2", "1.10", -1}, {"2", "1.9.9", 1},  {"", "0.0", 0},
        {"1.a", "1", 0},     {"01.2", "1.2", 0},  {" 3.0 ", "3", 0}, {"7.59.0.101", "7.60", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(util::compareVersionStrings(c.left, c.right), c.result);
        EXPECT_EQ(util::compareVersionStrings(c.right, c.left), -c.result);
        EXPECT_EQ(Util::isVersionLess(c.left, c.right), c.result < 0);
        EXPECT_EQ(Util::isVersionEqual(c.left, c.right), c.result == 0);
    }
    EXPECT_EQ(util::safeStringToInt("12a"), 0);
    EXPECT_EQ(util::safeStringToInt("-7"), -7);
    EXPECT_EQ(util::safeStringToInt("99999999999"), 0);
}

TEST(Util, HexAndUrlEncoding) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(util::binToStr(bytes, 3), "00abff");
    EXPECT_EQ(util::binToStr(nullptr, 3), "");
    EXPECT_EQ(util::binToStr(bytes, 0), "");
    struct Case {
        const char* name;
        QString text;
        const char* encoded;
    };
    const Case cases[] = {
        {"blank and hyphen", "a b-x", "a%20b%2dx"},
        {"empty", "", ""},
        {"slashes and unreserved marks", "/d/e.f_g~", "%2fd%2fe%2ef%5fg%7e"},
        {"a letter after a multi-byte character is encoded too", QString::fromUtf8("中B"),
         "%e4%b8%ad%42"},
        {"a digit after it is not", QString::fromUtf8("中1"), "%e4%b8%ad1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Util::urlEncode(c.text).toStdString(), c.encoded);
    }
}

TEST(Util, WrapPointsAfterLettersAndDigits) {
    const QChar z(0x200B);
    EXPECT_EQ(Util::autoWrapString("ab.x"), QString("a") + z + "b" + z + "." + "x" + z);
    EXPECT_EQ(Util::autoWrapString(QString::fromUtf8("图 1")),
              QString::fromUtf8("图") + z + " 1" + z);
    EXPECT_EQ(Util::autoWrapString(""), "");
}

TEST(Util, TickCountNeverGoesBack) {
    const qint64 a = Util::getTickCount();
    const qint64 b = Util::getTickCount();
    EXPECT_GE(b, a);
}

TEST(Util, StoreBuildNeedsAReceiptInTheOutermostBundle) {
    testkit::Sandbox box;
    const QString root = QString::fromStdString(box.path());
    box.write("Outer.app/Contents/Frameworks/Inner.app/Contents/MacOS/bin", "");
    const QString inner = root + "/Outer.app/Contents/Frameworks/Inner.app/Contents/MacOS";
    EXPECT_FALSE(Util::isInstalledFromAppStoreAt(inner));
    box.write("Outer.app/Contents/Frameworks/Inner.app/Contents/_MASReceipt/receipt", "r");
    EXPECT_FALSE(Util::isInstalledFromAppStoreAt(inner));  // the outer bundle wins
    box.write("Outer.app/Contents/_MASReceipt/receipt", "r");
    EXPECT_TRUE(Util::isInstalledFromAppStoreAt(inner));
    EXPECT_FALSE(Util::isInstalledFromAppStoreAt(root));
}

}  // namespace
