// The upload facet of the task manager: choosing the task, the body and query, the completion.
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QUrl>
#include <QtDebug>

#include "imageviewer/tallic/log_const.h"
#include "imageviewer/tallic/log_http_client.h"
#include "imageviewer/tallic/log_rc4.h"
#include "imageviewer/tallic/qt_log_task_mgr.h"

namespace log_statistics {

void QtLogTaskMgr::doTask(bool immediate) {
    QString id;
    LogItems items;
    bool inMemory = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_uploading) {
            if (immediate) {
                ++m_immediatePending;
            }
            return;
        }
        if (!immediate) {
            if (m_immediatePending == 0) {
                const qint64 since = now() - m_lastUploadTime;
                if (since >= 0 && since < m_uploadInterval) {
                    return;
                }
            } else {
                --m_immediatePending;
            }
        }
        if (m_taskSizes.isEmpty()) {
            return;
        }
        id = m_taskSizes.lastKey();
        auto it = m_tasks.find(id);
        if (it != m_tasks.end()) {
            items = it->second;
            inMemory = true;
        }
    }
    if (inMemory) {
        uploadLog(id, items);
        return;
    }
    const QString path = unfinishFilePath(id);
    if (path.isEmpty() || !QFile::exists(path)) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_taskSizes.remove(id);
        return;
    }
    qint64 size = 0;
    TaskSizes listed;
    unpackDiskLogData(path, items, size, listed, false);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_taskSizes.contains(id)) {
            return;  // evicted meanwhile
        }
        m_tasks[id] = items;
    }
    uploadLog(id, items);
}

QString QtLogTaskMgr::packUploadData(const LogItems& items) {
    const QString sep = QString::fromLatin1(log_const::kItemSeparator);
    QString text;
    for (auto op = items.cbegin(); op != items.cend(); ++op) {
        for (const LogEntry& entry : op.value()) {
            text += QStringLiteral("op=") + op.key() + sep + QStringLiteral("type=") + entry.type +
                    sep;
            QStringList pairs;
            for (auto kv = entry.values.cbegin(); kv != entry.values.cend(); ++kv) {
                const int dollar = kv.value().indexOf(QLatin1Char('$'));
                pairs << kv.key() + QLatin1Char('=') +
                             (dollar < 0 ? kv.value() : kv.value().mid(dollar + 1));
            }
            text += pairs.join(sep) + QLatin1Char('\n');
        }
    }
    return text;
}

QString QtLogTaskMgr::uploadQuery(const QString& uploadId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Values are percent-encoded: a device id or channel with "&" or "#" must not change the query.
    const auto enc = [](const QString& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    return QStringLiteral("?clienttype=%1&devuid=%2&channel=%3&version=%4&id=%5&vip=%6")
        .arg(QString::number(m_clientType), enc(m_deviceId), enc(m_channel), enc(m_version),
             enc(uploadId), QString::number(m_vip));
}

void QtLogTaskMgr::uploadLog(const QString& uploadId, const LogItems& items) {
    const QString text = packUploadData(items);
    if (text.isEmpty()) {
        clearLogDataByUploadId(uploadId);
        return;
    }
    const QByteArray body = LogRc4::encode(text, QByteArray(log_const::kRc4Key));
    QString url;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_uploading = true;
        m_lastUploadTime = now();
        url = (m_uploadUrl.isEmpty() ? log_const::logUrl() : m_uploadUrl) + uploadQuery(uploadId);
    }
    sendRequest(uploadId, url, body);
}

void QtLogTaskMgr::sendRequest(const QString& uploadId, const QString& url,
                               const QByteArray& body) {
    QString account;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        account = m_account;
    }
    LogHttpClient* http = m_http.get();
    auto done = [this, uploadId](bool success, int status) {
        onUploadFinished(uploadId, success, status);
    };
    if (QThread::currentThread() == http->thread()) {
        http->post(url, account, body, done);
        return;
    }
    // The network manager lives on the engine's thread; a line closed elsewhere queues there.
    QMetaObject::invokeMethod(
        http, [http, url, account, body, done] { http->post(url, account, body, done); },
        Qt::QueuedConnection);
}

void QtLogTaskMgr::onUploadFinished(const QString& uploadId, bool success, int status) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_uploading = false;
    }
    if (!success) {
        qWarning().noquote()
            << QStringLiteral("QtLogTaskMgr upload failed, http=%1 id=%2").arg(status).arg(uploadId);
        return;
    }
    qInfo().noquote() << QStringLiteral("QtLogTaskMgr upload succeed, id=") + uploadId;
    clearLogDataByUploadId(uploadId);
    bool remaining = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        remaining = !m_taskSizes.isEmpty();
    }
    if (remaining) {
        doTask(true);
    }
}

}  // namespace log_statistics
