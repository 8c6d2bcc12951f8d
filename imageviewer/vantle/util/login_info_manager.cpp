#include "imageviewer/vantle/util/login_info_manager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QRandomGenerator>
#include <QVariant>
#include <QtDebug>

#include <openssl/evp.h>

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "imageviewer/tallic/log_statistics_facade.h"
#include "imageviewer/vantle/util/create_device_info.h"
#include "imageviewer/vantle/util/file_util.h"
#include "imageviewer/vantle/util/image_edit.h"
#include "imageviewer/vantle/util/json_util.h"
#include "imageviewer/vantle/util/param_info_manager.h"
#include "imageviewer/vantle/util/util.h"

namespace {

// A JSON string parsed as base 10, any other value taken as a number and truncated.
qint64 readInt64(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString().toLongLong(nullptr, 10);
    }
    const QVariant variant = value.toVariant();
    if (variant.type() == QVariant::LongLong || variant.type() == QVariant::Int) {
        return variant.toLongLong();
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) {
        return 0;
    }
    return static_cast<qint64>(number);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The device id as text up to its first zero byte.
QByteArray deviceIdText() {
    QByteArray id;
    if (!util::CreateDeviceInfo::GetDeviceInfo(id)) {
        return QByteArray();
    }
    const int zero = id.indexOf('\0');
    return zero >= 0 ? id.left(zero) : id;
}

int readInt(const QJsonValue& value) {
    return value.isString() ? value.toString().toInt(nullptr, 10) : value.toInt();
}

}  // namespace

LoginInfoManager::LoginInfoManager(QObject* parent)
    : QObject(parent),
      m_temp2Path(util::Singleton<ParamInfoManager>::instance()->getTemp2Path()),
      m_cookieJar(new QNetworkCookieJar(this)),
      m_accessManager(new QNetworkAccessManager(this)) {
    m_accessManager->setCookieJar(m_cookieJar);
    m_appVersion = getDefaultVersion();
}

void LoginInfoManager::uninit() { releaseInstance(); }

bool LoginInfoManager::loadNetworkParam() {
    QFile file(m_temp2Path);
    if (!file.exists()) {
        qWarning().noquote() << QStringLiteral("文件不存在：%1").arg(m_temp2Path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("打开文件[%1]失败: %2").arg(m_temp2Path, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    const QByteArray sealed = QByteArray::fromBase64(text);
    if (sealed.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Base64解码失败!");
        return false;
    }
    QByteArray plain;
    if (!aesDecrypt(sealed, plain)) {
        qCritical().noquote() << QStringLiteral("解密失败");
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical().noquote() << QStringLiteral("JSON解析失败: %1").arg(error.errorString());
        return false;
    }
    if (!document.isObject()) {
        qCritical().noquote() << QStringLiteral("JSON不是对象");
        return false;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QStringLiteral("NetworkParam"))) {
        qCritical().noquote() << QStringLiteral("没有网络公参信息");
        return false;
    }
    setCommonParam(object.value(QStringLiteral("NetworkParam")).toObject());
    return true;
}

bool LoginInfoManager::aesDecrypt(const QByteArray& sealed, QByteArray& plain) {
    if (sealed.isEmpty()) {
        qWarning().noquote() << "Encrypted data is empty!";
        return false;
    }
    try {
        const QByteArray device = deviceIdText();
        if (device.isEmpty()) {
            qCritical().noquote() << "GetDeviceInfo failed!";
            return false;
        }
        const QByteArray key = QCryptographicHash::hash(device + VANTLE_KEY_SALT, QCryptographicHash::Sha256);
        const QByteArray aad = QCryptographicHash::hash(device + VANTLE_AAD_SALT, QCryptographicHash::Md5).toHex();
        if (sealed.size() <= 27) {
            qCritical().noquote() << "Data too short!";
            return false;
        }
        const QByteArray nonce = sealed.left(12);
        QByteArray tag = sealed.right(16);
        const QByteArray cipher = sealed.mid(12, sealed.size() - 28);
        const auto bytes = [](const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); };
        std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
        if (!context) {
            qCritical().noquote() << "Failed to create cipher context!";
            return false;
        }
        if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
            qCritical().noquote() << "Failed to init decrypt!";
            return false;
        }
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) {
            qCritical().noquote() << "Failed to set IV length!";
            return false;
        }
        if (EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
            qCritical().noquote() << "Failed to set key and IV!";
            return false;
        }
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1) {
            qCritical().noquote() << "Failed to set tag!";
            return false;
        }
        int length = 0;
        if (EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(aad), aad.size()) != 1) {
            qCritical().noquote() << "Failed to add AAD!";
            return false;
        }
        QByteArray out(cipher.size() + 16, '\0');
        int written = 0;
        if (!cipher.isEmpty() &&
            EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written, bytes(cipher),
                              cipher.size()) != 1) {
            qCritical().noquote() << "Failed to decrypt data!";
            return false;
        }
        int last = 0;
        if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1) {
            qCritical().noquote() << "Failed to finalize decrypt or tag verification failed!";
            return false;
        }
        out.truncate(written + last);
        plain = out;
        return true;
    } catch (const std::exception& e) {
        qCritical().noquote() << "Exception:" << e.what();
        return false;
    }
}

bool LoginInfoManager::getAesKeyAndIv(QString& key, QString& iv) {
    if (m_deviceKey.isEmpty()) {
        // Bound to this machine: the identifier the account file is sealed for.
        const QByteArray device = deviceIdText();
        if (!device.isEmpty()) {
            m_deviceKey = QString::fromLatin1(QCryptographicHash::hash(device, QCryptographicHash::Md5).toHex());
        }
    }
    if (m_deviceKey.isEmpty()) {
        qCritical().noquote() << QStringLiteral("getAesKeyAndIv 获取设备信息失败");
        return false;
    }
    const int half = m_deviceKey.size() / 2;
    iv = m_deviceKey.mid(half) + m_deviceKey.left(half);
    key = m_deviceKey;
    return true;
}

QString LoginInfoManager::userFolderName(qint64 id) {
    const QByteArray text = QByteArray::number(id) + QByteArray(VANTLE_FOLDER_SALT);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

void LoginInfoManager::applyMembers(const QJsonObject& param) {
    auto text = [&param](const char* key, QString& field) {
        const QString name = QString::fromLatin1(key);
        if (param.contains(name)) {
            field = param.value(name).toString();
        }
    };
    text("channel", m_channel);
    text("sign_key", m_signKey);
    if (param.contains(QStringLiteral("uid"))) {
        m_uid = readInt64(param.value(QStringLiteral("uid")));
        if (m_uid != 0) {
            m_userCacheDirMd5 = userFolderName(m_uid);
        }
    }
    if (param.contains(QStringLiteral("uk"))) {
        m_uk = readInt64(param.value(QStringLiteral("uk")));
        if (m_uk != 0 && m_userCacheDirMd5.isEmpty()) {
            m_userCacheDirMd5 = userFolderName(m_uk);
        }
    }
    const QString sk = param.value(QStringLiteral("sk")).toString();
    if (!sk.isEmpty()) {
        QByteArray plain;
        if (decryptSignKeyWithUk(sk, plain)) {
            m_signKey = QString::fromUtf8(plain);
        }
    }
    text("tmuss", m_tmuss);
    text("stoken", m_stoken);
    text("ua", m_ua);
    text("app_version", m_appVersion);
    text("devuid", m_deviceId);
    if (param.contains(QStringLiteral("client_type"))) {
        m_clientType = readInt(param.value(QStringLiteral("client_type")));
    }
    if (param.contains(QStringLiteral("vip_flag"))) {
        m_vipFlag = readInt(param.value(QStringLiteral("vip_flag")));
    }
    text("userName", m_userName);
    text("avatorPath", m_avatorPath);
    if (param.contains(QStringLiteral("server_time"))) {
        qint64 seconds = readInt64(param.value(QStringLiteral("server_time")));
        setServerTime(seconds);
    }
}

void LoginInfoManager::setCommonParam(const QJsonObject& param) {
    const QString oldTmuss = m_tmuss;
    const QString oldStoken = m_stoken;
    applyMembers(param);
    m_commonParam = QStringLiteral("clienttype=%1&channel=%2&version=%3&devuid=%4")
                        .arg(QString::number(m_clientType), util::Util::urlEncode(m_channel),
                             m_appVersion, util::Util::urlEncode(m_deviceId));
    log_statistics::LogStatisticsFacade::instance()->setCommonParam(m_appVersion, m_channel, m_clientType,
                                                                    m_deviceId, m_vipFlag);
    setImageEditParam(param);
    setUserActionLogInfo();
    if (m_tmuss != oldTmuss || m_stoken != oldStoken) {
        emit userParamChanged();
    }
}

QString LoginInfoManager::getCommonParam() {
    if (m_commonParam.isEmpty()) {
        return QString();
    }
    QString query = m_commonParam;
    if (!m_signKey.isEmpty()) {
        const QString hash = sha1Hex(m_tmuss.toUtf8());
        const QString time = QString::number(getCurrentSysTime());
        const QString base = hash + QString::number(m_uid) + m_signKey + time + m_deviceId;
        query += QStringLiteral("&rand=%1&time=%2").arg(sha1Hex(base.toUtf8()), time);
        const QString second = base + QString::number(m_clientType) +
                               QStringLiteral(VANTLE_SIGN_CONSTANT) + m_appVersion;
        query += QStringLiteral("&rand2=%1").arg(sha1Hex(second.toUtf8()));
    }
    query += QStringLiteral("&vip=%1").arg(m_vipFlag);
    query += QStringLiteral("&logid=%1").arg(getRandomId());
    return query;
}

QString LoginInfoManager::sha1Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString LoginInfoManager::getRandomId() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint32 random = static_cast<qint32>(QRandomGenerator::global()->generate());
    const QString text = QStringLiteral("%1,%2").arg(now).arg(random);
    return util::Util::urlEncode(QString::fromLatin1(text.toUtf8().toBase64()));
}

qint64 LoginInfoManager::getCurrentSysTime() const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 tick = util::Util::getTickCount();
    if (m_serverTimeKnown && m_serverTimeTick > 0 && tick > m_serverTimeTick && m_serverTime > 0) {
        return m_serverTime + (tick - m_serverTimeTick) / 1000;
    }
    return now;
}

void LoginInfoManager::setServerTime(qint64& seconds) {
    m_serverTime = seconds;
    m_serverTimeTick = util::Util::getTickCount();
    m_serverTimeKnown = true;
}

bool LoginInfoManager::getIsLogin() const { return !m_tmuss.isEmpty() && !m_stoken.isEmpty(); }

QString LoginInfoManager::getTmuss() const { return m_tmuss; }
QString LoginInfoManager::getStoken() const { return m_stoken; }
QString LoginInfoManager::getUa() const { return m_ua; }
QString LoginInfoManager::getUserName() const { return m_userName; }
QString LoginInfoManager::getAvatorPath() const { return m_avatorPath; }
QString LoginInfoManager::getDeviceId() const { return m_deviceId; }
QString LoginInfoManager::getChannel() const { return m_channel; }
QString LoginInfoManager::getUserCacheDirMd5() const { return m_userCacheDirMd5; }
int LoginInfoManager::getClientType() const { return m_clientType; }
qint64 LoginInfoManager::getUk() const { return m_uk; }
QNetworkCookieJar* LoginInfoManager::getCookieJar() const { return m_cookieJar; }
QNetworkAccessManager* LoginInfoManager::getAccessManager() const { return m_accessManager; }

void LoginInfoManager::clearUserParam() {
    m_signKey.clear();
    m_tmuss.clear();
    m_stoken.clear();
    m_userName.clear();
    m_avatorPath.clear();
    m_uid = 0;
    m_uk = 0;
    m_vipFlag = 0;
    // The access manager takes the new jar and deletes the old one it owns.
    m_cookieJar = new QNetworkCookieJar();
    m_accessManager->setCookieJar(m_cookieJar);
    emit userParamChanged();
    setUserActionLogInfo();
}

QString LoginInfoManager::getDefaultVersion() {
    QDir dir(QCoreApplication::applicationDirPath());
    const QString exe = QDir::cleanPath(dir.filePath(QStringLiteral("../../TolmeraCumbrel.exe")));
    if (QFileInfo::exists(exe)) {
        return util::FileUtil::getFileVersion(exe);
    }
    return QStringLiteral("7.59.0.101");
}

void LoginInfoManager::setImageEditParam(QJsonObject param) {
    if (param.isEmpty()) {
        return;
    }
    const QByteArray json = QJsonDocument(param).toJson(QJsonDocument::Compact);
    (void)util::ImageEdit::instance()->imageEditSetCommonParam(json.toStdString());
}

void LoginInfoManager::setUserActionLogInfo() {
    QString cookie = QStringLiteral("Cookie:");
    if (!m_tmuss.isEmpty()) {
        cookie += QStringLiteral("TMUSS=") + m_tmuss;
    }
    if (!m_stoken.isEmpty()) {
        cookie += QStringLiteral(";STOKEN=") + m_stoken;
    }
    const QString dir = util::Singleton<ParamInfoManager>::instance()->getStatisticsDir();
    // Without a workspace the folder would be made at the file-system root.
    const bool noWorkspace = dir == QStringLiteral("/%1/statistics").arg(m_userCacheDirMd5);
    if (!noWorkspace && !QDir(dir).exists()) {
        QDir().mkpath(dir);
    }
    log_statistics::LogStatisticsFacade::instance()->setAccountInfo(
        cookie, QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("localdata.dat"))));
}

void LoginInfoManager::setSignKeyEncrypted(QString encrypted) {
    QByteArray plain;
    if (decryptSignKey(encrypted, plain)) {
        const int zero = plain.indexOf('\0');
        m_signKey = QString::fromUtf8(zero >= 0 ? plain.left(zero) : plain);
    }
}

bool LoginInfoManager::decryptSignKey(const QString& encrypted, QByteArray& out) const {
    const QByteArray data = QByteArray::fromBase64(encrypted.toUtf8());
    if (data.isEmpty()) {
        return false;
    }
    const QByteArray result = rc4Decrypt(QByteArray::number(m_uid), data);
    if (result.isEmpty()) {
        return false;
    }
    out = result;
    return true;
}

bool LoginInfoManager::decryptSignKeyWithUk(const QString& encrypted, QByteArray& out) const {
    if (m_uk == 0) {
        return false;
    }
    const QByteArray data = QByteArray::fromBase64(encrypted.toUtf8());
    if (data.isEmpty()) {
        return false;
    }
    const QByteArray result = rc4Decrypt(QByteArray::number(m_uk), data);
    if (result.isEmpty()) {
        return false;
    }
    out = result;
    return true;
}

// Plain RC4 of our own: OpenSSL 3 keeps it only in its legacy provider.
QByteArray LoginInfoManager::rc4Decrypt(const QByteArray& key, const QByteArray& data) {
    QByteArray out(data.size(), '\0');
    if (data.isEmpty() || key.isEmpty()) {
        return data.isEmpty() ? QByteArray() : out;
    }
    unsigned char state[256];
    for (int i = 0; i < 256; ++i) {
        state[i] = static_cast<unsigned char>(i);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(state[i], state[j]);
    }
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        std::swap(state[i], state[j]);
        out[n] = static_cast<char>(static_cast<unsigned char>(data[n]) ^ state[(state[i] + state[j]) & 0xff]);
    }
    return out;
}

void LoginInfoManager::progressIpcMessageReveived(QString msg) {
    bool ok = false;
    const QJsonObject object = util::JsonUtil::convertStringToJsonObj(msg, &ok);
    if (!ok || !object.contains(QStringLiteral("actionType"))) {
        return;
    }
    const int action = readInt(object.value(QStringLiteral("actionType")));
    if (action == 10) {
        clearUserParam();
    } else if (action == 9 && object.contains(QStringLiteral("networkParam"))) {
        setCommonParam(object.value(QStringLiteral("networkParam")).toObject());
    }
}
