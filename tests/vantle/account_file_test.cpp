#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

#include "imageviewer/vantle/util/create_device_info.h"
#include "imageviewer/vantle/util/login_info_manager.h"
#include "imageviewer/vantle/util/param_info_manager.h"
#include "tools/testkit/sandbox.h"

namespace {

using util::CreateDeviceInfo;

const char kMachineId[] = "0123456789abcdef0123456789abcdef";
const char kDevice[] = "TMMV-0123456789ABCDEF0123456789ABCDEF";

// Seals a text as the main client does: nonce, ciphertext, tag, keyed by the device id.
QByteArray seal(const QByteArray& plain, const QByteArray& device, const QByteArray& aadSalt = VANTLE_TEST_AAD_SALT) {
    const QByteArray key = QCryptographicHash::hash(device + VANTLE_TEST_KEY_SALT, QCryptographicHash::Sha256);
    const QByteArray aad = QCryptographicHash::hash(device + aadSalt, QCryptographicHash::Md5).toHex();
    QByteArray nonce(12, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonce.size());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    auto u = [](const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); };
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(context, nullptr, nullptr, u(key), u(nonce));
    int length = 0;
    EVP_EncryptUpdate(context, nullptr, &length, u(aad), aad.size());
    QByteArray cipher(plain.size() + 16, '\0');
    int written = 0;
    if (!plain.isEmpty()) {
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(cipher.data()), &written, u(plain), plain.size());
    }
    int last = 0;
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(cipher.data()) + written, &last);
    cipher.truncate(written + last);
    QByteArray tag(16, '\0');
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(context);
    return nonce + cipher + tag;
}

class AccountFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDeviceInfo::setSystemRoot(QString::fromStdString(box.path()));
        box.write("etc/machine-id", std::string(kMachineId) + "\n");
        util::Singleton<ParamInfoManager>::instance()->parse_param(
            {"--workspace_path=" + QString::fromStdString(box.path())});
    }
    void TearDown() override { CreateDeviceInfo::setSystemRoot(QString()); }
    void writeAccountFile(const QByteArray& text) { box.write("temp2.data", text.toStdString()); }
    testkit::Sandbox box;
};

TEST_F(AccountFileTest, DeviceIdFromTheHardwareUuid) {
    QByteArray id = "old";
    ASSERT_TRUE(CreateDeviceInfo::GetDeviceInfo(id));
    EXPECT_EQ(id, kDevice) << "machine id, upper case, no dashes";
    box.write("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8051-b2c04f4d4e31\n");
    ASSERT_TRUE(CreateDeviceInfo::GetDeviceInfo(id));
    EXPECT_EQ(id.size(), 37);
    EXPECT_EQ(id, "TMMV-4C4C4544004235108051B2C04F4D4E31");

    CreateDeviceInfo::setSystemRoot(QString::fromStdString(box.file("nowhere")));
    EXPECT_FALSE(CreateDeviceInfo::GetDeviceInfo(id));
    EXPECT_TRUE(id.isEmpty()) << "the old value is not left behind";
}

TEST_F(AccountFileTest, SealedParametersAreOpenedAndApplied) {
    writeAccountFile(seal(R"({"NetworkParam":{"uid":"7","tmuss":"T","stoken":"S"}})", kDevice).toBase64());
    LoginInfoManager manager;
    ASSERT_TRUE(manager.loadNetworkParam());
    EXPECT_EQ(manager.getTmuss(), "T");
    EXPECT_TRUE(manager.getIsLogin());
}

TEST_F(AccountFileTest, FilesThatDoNotOpenChangeNothing) {
    struct Case {
        const char* rule;
        QByteArray file;  // null: no file
    };
    const std::vector<Case> cases = {
        {"no file", QByteArray()},
        {"nothing Base64 in it", "*** ***"},
        {"27 bytes are too short", QByteArray(27, 'x').toBase64()},
        {"28 bytes open to empty text, which is no JSON", seal("", kDevice).toBase64()},
        {"sealed for another device", seal(R"({"NetworkParam":{"tmuss":"X"}})", "TMMV-OTHER").toBase64()},
        {"other additional data", seal(R"({"NetworkParam":{"tmuss":"X"}})", kDevice, "other").toBase64()},
        {"a JSON array", seal(R"([{"NetworkParam":{"tmuss":"X"}}])", kDevice).toBase64()},
        {"no parameters in it", seal(R"({"Network":{"tmuss":"X"}})", kDevice).toBase64()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::remove(box.file("temp2.data").c_str());
        if (!c.file.isNull()) writeAccountFile(c.file);
        LoginInfoManager manager;
        EXPECT_FALSE(manager.loadNetworkParam());
        EXPECT_EQ(manager.getTmuss(), "");
        EXPECT_EQ(manager.getCommonParam(), "");
    }
    QByteArray plain = "kept";
    EXPECT_FALSE(LoginInfoManager::aesDecrypt(QByteArray(), plain));
    EXPECT_EQ(plain, "kept");
    ASSERT_TRUE(LoginInfoManager::aesDecrypt(seal("", kDevice), plain));
    EXPECT_TRUE(plain.isEmpty());
}

TEST_F(AccountFileTest, KeyAndIvBoundToTheDevice) {
    LoginInfoManager manager;
    QString key, iv;
    ASSERT_TRUE(manager.getAesKeyAndIv(key, iv));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(kDevice, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(key, md5);
    EXPECT_EQ(iv, md5.mid(16) + md5.left(16));

    CreateDeviceInfo::setSystemRoot(QString::fromStdString(box.file("nowhere")));
    LoginInfoManager without;
    EXPECT_FALSE(without.getAesKeyAndIv(key, iv));
    QByteArray plain;
    EXPECT_FALSE(LoginInfoManager::aesDecrypt(seal("{}", kDevice), plain)) << "no device id, no key";
}

}  // namespace
