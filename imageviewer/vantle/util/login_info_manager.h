#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "imageviewer/vantle/util/singleton.h"
#include "imageviewer/vantle/util/vantle_export.h"

class QNetworkAccessManager;
class QNetworkCookieJar;

// The viewer's one holder of the signed-in account and of the common query every service
// request carries. Lives on the main thread and takes no locks.
class VANTLE_EXPORT LoginInfoManager : public QObject, public util::Singleton<LoginInfoManager> {
    Q_OBJECT
public:
    explicit LoginInfoManager(QObject* parent = nullptr);

    // Empties the process-wide holder; instance() answers null from then on.
    static void uninit();

    // Reads, deciphers and applies the account-info file the main client left; true when
    // its parameters were applied.
    bool loadNetworkParam();
    // Opens sealed bytes (nonce, ciphertext, tag) with the key bound to this device.
    static bool aesDecrypt(const QByteArray& sealed, QByteArray& plain);

    // Applies the members present, rebuilds the common query and hands the values on.
    void setCommonParam(const QJsonObject& param);
    // The common query with its signature, vip and log id; empty before the first parameters.
    QString getCommonParam();
    static QString sha1Hex(const QByteArray& bytes);
    static QString getRandomId();
    // The server's clock estimated from the last server time and the steady clock.
    qint64 getCurrentSysTime() const;
    void setServerTime(qint64& seconds);
    bool getIsLogin() const;

    QString getTmuss() const;
    QString getStoken() const;
    QString getUa() const;
    QString getUserName() const;
    QString getAvatorPath() const;
    QString getDeviceId() const;
    QString getChannel() const;
    QString getUserCacheDirMd5() const;
    int getClientType() const;
    qint64 getUk() const;
    QNetworkCookieJar* getCookieJar() const;
    QNetworkAccessManager* getAccessManager() const;

    // Sign-out: the account goes, the client identity stays.
    void clearUserParam();
    static QString getDefaultVersion();
    static void setImageEditParam(QJsonObject param);
    void setUserActionLogInfo();
    void setSignKeyEncrypted(QString encrypted);
    bool decryptSignKey(const QString& encrypted, QByteArray& out) const;
    bool decryptSignKeyWithUk(const QString& encrypted, QByteArray& out) const;
    static QByteArray rc4Decrypt(const QByteArray& key, const QByteArray& data);
    // Key and IV texts bound to this device.
    bool getAesKeyAndIv(QString& key, QString& iv);

signals:
    void userParamChanged();

public slots:
    void progressIpcMessageReveived(QString msg);

private:
    VANTLE_LOCAL void applyMembers(const QJsonObject& param);
    VANTLE_LOCAL static QString userFolderName(qint64 id);

    QString m_temp2Path;
    QString m_deviceKey;
    QNetworkCookieJar* m_cookieJar = nullptr;
    QNetworkAccessManager* m_accessManager = nullptr;
    QString m_commonParam;
    QString m_channel;
    QString m_ua;
    QString m_signKey;
    QString m_tmuss;
    QString m_stoken;
    qint64 m_uid = 0;
    qint64 m_uk = 0;
    QString m_deviceId;
    int m_clientType = 8;
    QString m_appVersion;
    int m_vipFlag = 0;
    qint64 m_serverTime = 0;
    qint64 m_serverTimeTick = 0;
    bool m_serverTimeKnown = false;
    QString m_userName;
    QString m_avatorPath;
    QString m_userCacheDirMd5;
};
