#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "imageviewer/tallic/log_entry.h"

namespace log_statistics {

class LogHttpClient;

// Tasks of statistics items: merging, upload ids, the enciphered task and unfinished files,
// and the upload of the newest task. Not a QObject; guarded by its own recursive lock, taken
// after the engine's locks. Uploads go through the HTTP client on the thread that made this
// object (which runs an event loop).
class QtLogTaskMgr {
public:
    // Seconds since 1970; replaceable so tests can move time.
    using Clock = std::function<qint64()>;

    QtLogTaskMgr();
    ~QtLogTaskMgr();
    QtLogTaskMgr(const QtLogTaskMgr&) = delete;
    QtLogTaskMgr& operator=(const QtLogTaskMgr&) = delete;

    // Items and tasks.
    void addLogItem(const QString& op, const QString& type, const QString& key,
                    const QString& value, LogItems& items, qint64& size);
    void mergeItemValue(QString& stored, const QString& incoming, qint64& size);
    void computeLogItemSize(const QString& op, const QString& type, const QString& key,
                            const QString& value, qint64& size);
    QString getNewTaskUploadId();
    void addTask(const QString& uploadId, qint64& size, LogItems& items);
    void addTask(const QString& uploadId, qint64 size);
    qint64 getTaskSize();
    void clearTask();
    void clearLogDataByUploadId(const QString& uploadId);
    QString unfinishFilePath(const QString& uploadId);
    bool checkDeleteLogFile(const QString& uploadId);
    void splitLogFile(LogItems& items, qint64& size, TaskSizes& split);
    bool packDiskLogData(const LogItems& items, const QString& path, bool itemsOnly);
    // split false reads a task's own file whole for its upload: a file written at the split
    // size would otherwise be split off again on every read and never sent.
    bool unpackDiskLogData(const QString& path, LogItems& items, qint64& size,
                           TaskSizes& unfinished, bool split = true);
    void saveTaskData2Disk();

    // Set-up.
    void init(const QString& taskFilePath);
    void uninit();
    void setAccountInfo(const QString& account, const QString& taskFilePath);
    void setCommonParam(const QString& version, const QString& channel, int clientType,
                        const QString& deviceId, int vip);
    void setUploadInterval(qint64 seconds);
    void setLogFileSaveInterval(quint32 days);
    void setSendTimeout(int ms);
    void setReceiveTimeout(int ms);
    void setVipFlag(int vip);
    void setUploadUrl(const QString& url);
    void setClock(Clock clock);

    // Upload.
    void doTask(bool now);
    void uploadLog(const QString& uploadId, const LogItems& items);
    static QString packUploadData(const LogItems& items);
    void sendRequest(const QString& uploadId, const QString& url, const QByteArray& body);
    QString uploadQuery(const QString& uploadId);

    // Read-only views for the engine and tests.
    TaskSizes taskSizes();
    LogItems taskItems(const QString& uploadId);
    bool hasTaskItems(const QString& uploadId);
    bool isUploading();
    int pendingImmediateUploads();
    qint64 lastUploadTime();
    QString taskFilePath();

private:
    qint64 now() const;
    void onUploadFinished(const QString& uploadId, bool success, int status);
    QString oldestToEvictLocked() const;

    std::map<QString, LogItems> m_tasks;
    TaskSizes m_taskSizes;
    QString m_uploadUrl;
    QString m_version;
    QString m_channel;
    QString m_deviceId;
    QString m_taskFilePath;
    QString m_account;
    int m_clientType = 8;
    int m_vip = 0;
    qint64 m_lastUploadTime = 0;
    int m_immediatePending = 0;
    qint64 m_uploadInterval = 60;
    quint32 m_fileKeepDays = 5;
    int m_sendTimeout = 25000;
    int m_receiveTimeout = 10000;
    bool m_uploading = false;
    std::recursive_mutex m_lock;
    Clock m_clock;
    std::unique_ptr<LogHttpClient> m_http;
};

}  // namespace log_statistics
