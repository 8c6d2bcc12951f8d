#include "imageviewer/tallic/qt_log_task_mgr.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "imageviewer/tallic/log_const.h"
#include "imageviewer/tallic/log_file_store.h"
#include "imageviewer/tallic/log_http_client.h"
#include "imageviewer/tallic/log_xml_codec.h"

namespace log_statistics {

namespace {

int numberAfterDollar(const QString& value) {
    bool ok = false;
    const int n = value.mid(value.indexOf(QLatin1Char('$')) + 1).toInt(&ok, 10);
    return ok ? n : 0;
}

}  // namespace

QtLogTaskMgr::QtLogTaskMgr()
    : m_uploadUrl(log_const::logUrl()), m_http(std::make_unique<LogHttpClient>(nullptr)) {
    m_http->setTimeouts(m_sendTimeout, m_receiveTimeout);
}

QtLogTaskMgr::~QtLogTaskMgr() = default;

qint64 QtLogTaskMgr::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

void QtLogTaskMgr::setClock(Clock clock) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_clock = std::move(clock);
}

void QtLogTaskMgr::computeLogItemSize(const QString& op, const QString& type, const QString& key,
                                      const QString& value, qint64& size) {
    size += op.size() + type.size() + key.size() + value.size() + 21;
}

void QtLogTaskMgr::mergeItemValue(QString& stored, const QString& incoming, qint64& size) {
    const QChar dollar(QLatin1Char('$'));
    if (size < 0 || stored.isEmpty() || incoming.isEmpty() || !stored.contains(dollar) ||
        !incoming.contains(dollar)) {
        return;
    }
    const qint64 sum = qint64(numberAfterDollar(stored)) + numberAfterDollar(incoming);
    const QString merged = QStringLiteral("$%1").arg(sum);
    size += merged.size() - stored.size();
    stored = merged;
}

void QtLogTaskMgr::addLogItem(const QString& op, const QString& type, const QString& key,
                              const QString& value, LogItems& items, qint64& size) {
    if (op.isEmpty() || key.isEmpty() || size < 0) {
        return;
    }
    const bool counter = !value.isEmpty() && value.at(0) == QLatin1Char('$');
    auto list = items.find(op);
    if (list != items.end()) {
        for (LogEntry& entry : *list) {
            if (entry.type.compare(type, Qt::CaseInsensitive) != 0) {
                continue;
            }
            auto stored = entry.values.find(key);
            if (stored == entry.values.end()) {
                entry.values.insert(key, value);
                size += key.size() + value.size() + 3;
                return;
            }
            if (counter) {
                mergeItemValue(*stored, value, size);
                return;
            }
        }
    }
    LogEntry entry;
    entry.type = type;
    entry.values.insert(key, value);
    items[op].append(entry);
    computeLogItemSize(op, type, key, value, size);
}

QString QtLogTaskMgr::getNewTaskUploadId() {
    const qint64 secs = now();
    const QString uuid = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    if (!uuid.isEmpty()) {
        return QString::number(secs) + uuid;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    qint64 id = secs;
    while (m_taskSizes.contains(QString::number(id))) {
        ++id;
    }
    return QString::number(id);
}

QString QtLogTaskMgr::oldestToEvictLocked() const {
    return m_taskSizes.size() > log_const::kMaxTasks ? m_taskSizes.firstKey() : QString();
}

void QtLogTaskMgr::addTask(const QString& uploadId, qint64& size, LogItems& items) {
    QString evict;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (uploadId.isEmpty() || items.isEmpty() || size <= 0 ||
            m_tasks.count(uploadId) != 0 || m_taskSizes.contains(uploadId)) {
            return;
        }
        m_tasks[uploadId] = items;
        m_taskSizes.insert(uploadId, size);
        items.clear();
        size = 0;
        evict = oldestToEvictLocked();
    }
    if (!evict.isEmpty()) {
        clearLogDataByUploadId(evict);
    }
}

void QtLogTaskMgr::addTask(const QString& uploadId, qint64 size) {
    if (size <= 0 || uploadId.isEmpty() || taskFilePath().isEmpty() ||
        !QFile::exists(unfinishFilePath(uploadId))) {
        return;
    }
    QString evict;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_taskSizes.contains(uploadId)) {
            return;
        }
        m_taskSizes.insert(uploadId, size);
        evict = oldestToEvictLocked();
    }
    if (!evict.isEmpty()) {
        clearLogDataByUploadId(evict);
    }
}

qint64 QtLogTaskMgr::getTaskSize() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    qint64 total = 0;
    for (qint64 size : m_taskSizes) {
        total += size;
    }
    return total;
}

void QtLogTaskMgr::clearTask() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_tasks.clear();
    m_taskSizes.clear();
}

void QtLogTaskMgr::clearLogDataByUploadId(const QString& uploadId) {
    if (uploadId.isEmpty()) {
        return;
    }
    int remaining = 0;
    QString taskFile;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_taskSizes.remove(uploadId);
        m_tasks.erase(uploadId);
        remaining = m_taskSizes.size();
        taskFile = m_taskFilePath;
    }
    const QString unfinished = unfinishFilePath(uploadId);
    if (!unfinished.isEmpty() && QFile::exists(unfinished)) {
        QFile::remove(unfinished);
    }
    if (remaining == 0 && !taskFile.isEmpty() && QFile::exists(taskFile)) {
        QFile::remove(taskFile);
    }
}

QString QtLogTaskMgr::unfinishFilePath(const QString& uploadId) {
    const QString taskFile = taskFilePath();
    if (taskFile.isEmpty()) {
        return QString();  // never fall back to the working folder
    }
    return QFileInfo(taskFile).absolutePath() + QLatin1Char('/') + uploadId.left(20) +
           QStringLiteral(".dat");
}

bool QtLogTaskMgr::checkDeleteLogFile(const QString& uploadId) {
    const qint64 nowSecs = now();
    const int digits = QString::number(nowSecs).size();
    if (digits <= 0 || digits >= uploadId.size()) {
        return false;
    }
    bool ok = false;
    qint64 born = uploadId.left(digits).toLongLong(&ok, 10);
    if (!ok) {
        born = 0;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return (nowSecs - born) / 86400 > qint64(m_fileKeepDays);
}

void QtLogTaskMgr::splitLogFile(LogItems& items, qint64& size, TaskSizes& split) {
    if (size <= log_const::kSplitSize || items.isEmpty()) {
        return;
    }
    const QString id = getNewTaskUploadId();
    if (id.isEmpty()) {
        return;
    }
    // Items stay in memory when their file cannot be written: nothing is dropped.
    if (!packDiskLogData(items, unfinishFilePath(id), true)) {
        return;
    }
    split.insert(id, size);
    items.clear();
    size = 0;
}

bool QtLogTaskMgr::packDiskLogData(const LogItems& items, const QString& path, bool itemsOnly) {
    if (path.isEmpty()) {
        return false;
    }
    TaskSizes unfinished;
    if (!itemsOnly) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        unfinished = m_taskSizes;
    }
    if (items.isEmpty() && unfinished.isEmpty()) {
        if (QFile::exists(path)) {
            QFile::remove(path);
        }
        return true;
    }
    const QString text = LogXmlCodec::pack(items, unfinished);
    return LogFileStore::writeEncrypted(path, QByteArray(log_const::kRc4Key), text);
}

bool QtLogTaskMgr::unpackDiskLogData(const QString& path, LogItems& items, qint64& size,
                                     TaskSizes& unfinished, bool split) {
    if (path.isEmpty()) {
        return false;
    }
    QString text;
    if (!LogFileStore::readDecrypted(path, QByteArray(log_const::kRc4Key), text)) {
        return false;
    }
    LogItems stored;
    TaskSizes listed;
    if (!LogXmlCodec::unpack(text, stored, listed)) {
        return false;
    }
    QFile::remove(path);
    for (auto op = stored.cbegin(); op != stored.cend(); ++op) {
        for (const LogEntry& entry : op.value()) {
            for (auto kv = entry.values.cbegin(); kv != entry.values.cend(); ++kv) {
                addLogItem(op.key(), entry.type, kv.key(), kv.value(), items, size);
                if (split) {
                    splitLogFile(items, size, unfinished);
                }
            }
        }
    }
    for (auto task = listed.cbegin(); task != listed.cend(); ++task) {
        if (checkDeleteLogFile(task.key())) {
            clearLogDataByUploadId(task.key());
        } else {
            unfinished.insert(task.key(), task.value());
        }
    }
    return true;
}

void QtLogTaskMgr::saveTaskData2Disk() {
    std::map<QString, LogItems> tasks;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        tasks = m_tasks;
    }
    for (const auto& task : tasks) {
        const QString path = unfinishFilePath(task.first);
        if (!path.isEmpty() && !QFile::exists(path)) {
            packDiskLogData(task.second, path, true);
        }
    }
}

void QtLogTaskMgr::init(const QString& taskFilePath) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_taskFilePath = taskFilePath;
    m_lastUploadTime = 0;
    m_immediatePending = 0;
}

void QtLogTaskMgr::uninit() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_uploading = false;
    m_lastUploadTime = 0;
    m_immediatePending = 0;
}

void QtLogTaskMgr::setAccountInfo(const QString& account, const QString& taskFilePath) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_account = account;
    m_taskFilePath = taskFilePath;
}

void QtLogTaskMgr::setCommonParam(const QString& version, const QString& channel, int clientType,
                                  const QString& deviceId, int vip) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!version.isEmpty()) {
        m_version = version;
    }
    if (!channel.isEmpty()) {
        m_channel = channel;
    }
    if (clientType != -1) {
        m_clientType = clientType;
    }
    m_deviceId = deviceId;
    m_vip = vip;
}

void QtLogTaskMgr::setUploadInterval(qint64 seconds) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (seconds > 0) {
        m_uploadInterval = seconds;
    }
}

void QtLogTaskMgr::setLogFileSaveInterval(quint32 days) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (days != 0) {
        m_fileKeepDays = days;
    }
}

void QtLogTaskMgr::setSendTimeout(int ms) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (ms > 0) {
        m_sendTimeout = ms;
    }
    m_http->setTimeouts(m_sendTimeout, m_receiveTimeout);
}

void QtLogTaskMgr::setReceiveTimeout(int ms) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (ms > 0) {
        m_receiveTimeout = ms;
    }
    m_http->setTimeouts(m_sendTimeout, m_receiveTimeout);
}

void QtLogTaskMgr::setVipFlag(int vip) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_vip = vip;
}

void QtLogTaskMgr::setUploadUrl(const QString& url) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_uploadUrl = url;
}

TaskSizes QtLogTaskMgr::taskSizes() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_taskSizes;
}

LogItems QtLogTaskMgr::taskItems(const QString& uploadId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_tasks.find(uploadId);
    return it == m_tasks.end() ? LogItems() : it->second;
}

bool QtLogTaskMgr::hasTaskItems(const QString& uploadId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_tasks.count(uploadId) != 0;
}

bool QtLogTaskMgr::isUploading() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_uploading;
}

int QtLogTaskMgr::pendingImmediateUploads() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_immediatePending;
}

qint64 QtLogTaskMgr::lastUploadTime() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lastUploadTime;
}

QString QtLogTaskMgr::taskFilePath() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_taskFilePath;
}

}  // namespace log_statistics
