#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <mutex>

#include "imageviewer/tallic/log_entry.h"
#include "imageviewer/tallic/qt_log_task_mgr.h"

namespace log_statistics {

// The statistics engine: per-thread open lines, the item buffer, the two countdowns and the
// timers that pack the buffer into tasks. Timers and uploads run on the thread that made it;
// lines may be opened, filled and closed on any thread. Lock order: line lock, buffer lock,
// then the task manager's lock.
class QtLogStatistics : public QObject {
    Q_OBJECT
public:
    explicit QtLogStatistics(QObject* parent = nullptr);
    ~QtLogStatistics() override;

    void init();
    void uninit();
    void startLineLog();
    void addLog(const QString& op, const QString& type, const QString& key, const QString& value,
                int sendDelay, int holdTime);
    void endLineLog();
    void setAccountInfo(const QString& account, const QString& taskFilePath);
    void setCommonParam(const QString& version, const QString& channel, int clientType,
                        const QString& deviceId, int vip);
    void clearLogData();

    // Views for the caller's diagnostics and tests.
    QtLogTaskMgr& taskMgr() { return m_taskMgr; }
    LogItems buffer();
    qint64 bufferSize();
    int sendCountdown();
    int holdCountdown();
    bool isRunning();
    QString taskFilePath();

private slots:
    void onCheckBufTimeout();
    void onOneSecondTimeout();

private:
    void initLog();
    void uninitLog();
    bool addLogTask();
    void doTaskOnOwnThread(bool now);
    static quint64 currentThreadKey();

    LogItems m_buffer;
    qint64 m_bufferSize = 0;
    std::map<quint64, int> m_openLines;
    int m_sendCountdown = -1;
    int m_holdCountdown = -1;
    quint32 m_checkInterval = 600000;
    qint32 m_sizeThreshold = 1048576;
    QString m_account;
    QString m_taskFilePath;
    bool m_running = false;
    bool m_dirty = false;
    QtLogTaskMgr m_taskMgr;
    QTimer m_checkTimer;
    QTimer m_oneSecondTimer;
    std::recursive_mutex m_lineLock;
    std::recursive_mutex m_bufferLock;
};

}  // namespace log_statistics
