#include "imageviewer/vantle/util/param_info_manager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

#include "imageviewer/vantle/util/login_info_manager.h"

namespace {

const QString kAppStoreSwitch = QStringLiteral("--is_appstore=");
const QString kCidSwitch = QStringLiteral("--cid=");
const QString kWorkspaceSwitch = QStringLiteral("--workspace_path=");
const QString kParamFileSwitch = QStringLiteral("--param_file=");

// A list element as a 64-bit id: numbers directly, strings by parsing base 10.
bool toFsid(const QJsonValue& value, qint64& out) {
    if (value.isString()) {
        bool ok = false;
        out = value.toString().toLongLong(&ok, 10);
        return ok;
    }
    if (!value.isDouble()) {
        return false;
    }
    // Whole numbers keep all 64 bits; the parser holds them apart from doubles.
    const QVariant variant = value.toVariant();
    if (variant.type() == QVariant::LongLong || variant.type() == QVariant::Int) {
        out = variant.toLongLong();
        return true;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) {
        return false;
    }
    out = static_cast<qint64>(number);
    return true;
}

QString stringMember(const QJsonObject& object, const QString& key) {
    return object.value(key).toString();  // a member that is not a string reads empty
}

}  // namespace

ParamInfoManager::ParamInfoManager() : QObject(nullptr) {}

void ParamInfoManager::parseAppStoreFlag(const QStringList& arguments) {
    bool store = false;
    for (const QString& argument : arguments) {
        if (argument.startsWith(kAppStoreSwitch)) {
            store = argument.mid(kAppStoreSwitch.size()) == QLatin1String("1");
            break;
        }
    }
    m_isAppStore.store(store);
}

void ParamInfoManager::parse_param(const QStringList& arguments) {
    m_cid.clear();
    m_path.clear();
    m_fsid.clear();
    m_md5.clear();
    m_workspacePath.clear();
    m_fsidList.clear();
    m_loaded = false;
    parseAppStoreFlag(arguments);
    for (const QString& argument : arguments) {
        if (argument.startsWith(kCidSwitch)) {
            m_cid = argument.mid(kCidSwitch.size());
        } else if (argument.startsWith(kWorkspaceSwitch)) {
            m_workspacePath = argument.mid(kWorkspaceSwitch.size());
        } else if (argument.startsWith(kParamFileSwitch)) {
            readParamFile(argument.mid(kParamFileSwitch.size()));
        }
    }
}

void ParamInfoManager::readParamFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    QByteArray decoded = QByteArray::fromBase64(text.toUtf8());
    const int zero = decoded.indexOf('\0');
    if (zero >= 0) {
        decoded.truncate(zero);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return;
    }
    const QJsonObject object = document.object();
    if (object.contains(QStringLiteral("path"))) {
        m_path = stringMember(object, QStringLiteral("path"));
    }
    if (object.contains(QStringLiteral("fsid"))) {
        m_fsid = stringMember(object, QStringLiteral("fsid"));
    }
    if (object.contains(QStringLiteral("md5"))) {
        m_md5 = stringMember(object, QStringLiteral("md5"));
    }
    const QJsonArray fsids = object.value(QStringLiteral("fsids")).toArray();
    for (const QJsonValue& value : fsids) {
        qint64 id = 0;
        if (toFsid(value, id)) {
            m_fsidList.append(QString::number(id));
        }
    }
}

QString ParamInfoManager::getCid() const { return m_cid; }
QString ParamInfoManager::getPath() const { return m_path; }
QString ParamInfoManager::getFsid() const { return m_fsid; }
QString ParamInfoManager::getFileMd5() const { return m_md5; }
QStringList ParamInfoManager::getFsidList() const { return m_fsidList; }

QString ParamInfoManager::getFsidListString() const {
    return QStringLiteral("[%1]").arg(m_fsidList.join(QLatin1Char(',')));
}

QString ParamInfoManager::deleteAndGetNextFsid(const QString& fsid) {
    const int index = m_fsidList.indexOf(fsid);
    if (index < 0) {
        return m_fsidList.isEmpty() ? QString() : m_fsidList.first();
    }
    m_fsidList.removeAt(index);
    if (m_fsidList.isEmpty()) {
        return QString();
    }
    return index < m_fsidList.size() ? m_fsidList.at(index) : m_fsidList.last();
}

bool ParamInfoManager::getLoaded() const { return m_loaded; }
void ParamInfoManager::setLoaded(bool loaded) { m_loaded = loaded; }
bool ParamInfoManager::getIsAppStore() const { return m_isAppStore.load(); }

QString ParamInfoManager::userFolder() const {
    const std::shared_ptr<LoginInfoManager> login = util::Singleton<LoginInfoManager>::instance();
    return login ? login->getUserCacheDirMd5() : QString();
}

QString ParamInfoManager::getTemp2Path() const {
    return QDir(m_workspacePath).filePath(QStringLiteral("temp2.data"));
}

QString ParamInfoManager::getLogPath(const QString& fileName) const {
    return m_workspacePath + QLatin1Char('/') + userFolder() + QStringLiteral("/log/") + fileName;
}

QString ParamInfoManager::getConfigFilePath(const QString& fileName) const {
    return m_workspacePath + QLatin1Char('/') + userFolder() + QLatin1Char('/') + fileName;
}

QString ParamInfoManager::getImageCachePath(const QString& name) const {
    return QStringLiteral("%1/%2/imageCache/%3").arg(m_workspacePath, userFolder(), name);
}

QString ParamInfoManager::getImageOriginalPath() const {
    return QStringLiteral("%1/%2/imageOriginal/original").arg(m_workspacePath, userFolder());
}

QString ParamInfoManager::getOriginalThumbnailPath() const {
    return m_workspacePath + QLatin1Char('/') + userFolder() + QStringLiteral("/imageOriginal/thumb");
}

QString ParamInfoManager::getOriginalPreviewPath() const {
    return m_workspacePath + QLatin1Char('/') + userFolder() + QStringLiteral("/imageOriginal/preview");
}

QString ParamInfoManager::getStatisticsDir() const {
    return QStringLiteral("%1/%2/statistics").arg(m_workspacePath, userFolder());
}
