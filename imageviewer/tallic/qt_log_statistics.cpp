#include "imageviewer/tallic/qt_log_statistics.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "imageviewer/tallic/log_const.h"

namespace log_statistics {

using Guard = std::lock_guard<std::recursive_mutex>;

QtLogStatistics::QtLogStatistics(QObject* parent) : QObject(parent) {
    m_checkTimer.setSingleShot(false);
    m_oneSecondTimer.setSingleShot(false);
    connect(&m_checkTimer, &QTimer::timeout, this, &QtLogStatistics::onCheckBufTimeout);
    connect(&m_oneSecondTimer, &QTimer::timeout, this, &QtLogStatistics::onOneSecondTimeout);
}

QtLogStatistics::~QtLogStatistics() {
    {
        Guard lines(m_lineLock);
        m_openLines.clear();
    }
    if (m_running) {
        uninitLog();
    }
    {
        Guard buf(m_bufferLock);
        m_buffer.clear();
        m_bufferSize = 0;
        m_taskMgr.clearTask();
    }
    m_taskMgr.uninit();
}

quint64 QtLogStatistics::currentThreadKey() {
    return static_cast<quint64>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

void QtLogStatistics::init() {
    m_taskMgr.setUploadInterval(60);
    m_taskMgr.setLogFileSaveInterval(5);
    m_taskFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/users/") +
                     QString::fromLatin1(log_const::kLogFileName);
    m_taskMgr.init(m_taskFilePath);
    initLog();
    m_running = true;
}

void QtLogStatistics::initLog() {
    {
        Guard buf(m_bufferLock);
        m_buffer.clear();
        m_bufferSize = 0;
        m_taskMgr.clearTask();
        TaskSizes unfinished;
        m_taskMgr.unpackDiskLogData(m_taskFilePath, m_buffer, m_bufferSize, unfinished);
        for (auto task = unfinished.cbegin(); task != unfinished.cend(); ++task) {
            m_taskMgr.addTask(task.key(), task.value());
        }
    }
    m_checkTimer.start(int(m_checkInterval));
    m_oneSecondTimer.start(1000);
}

void QtLogStatistics::uninitLog() {
    m_checkTimer.stop();
    m_oneSecondTimer.stop();
    Guard buf(m_bufferLock);
    m_taskMgr.saveTaskData2Disk();
    m_taskMgr.packDiskLogData(m_buffer, m_taskFilePath, false);
    m_buffer.clear();
    m_bufferSize = 0;
    m_taskMgr.clearTask();
}

void QtLogStatistics::uninit() {
    {
        Guard lines(m_lineLock);
        m_openLines.clear();
    }
    uninitLog();
    {
        Guard buf(m_bufferLock);
        m_buffer.clear();
        m_bufferSize = 0;
        m_taskMgr.clearTask();
    }
    m_taskMgr.uninit();
    m_running = false;
}

void QtLogStatistics::clearLogData() {
    Guard buf(m_bufferLock);
    m_buffer.clear();
    m_bufferSize = 0;
    m_taskMgr.clearTask();
}

void QtLogStatistics::setAccountInfo(const QString& account, const QString& taskFilePath) {
    Guard lines(m_lineLock);
    if (m_account.isEmpty() == account.isEmpty()) {
        m_account = account;
        m_taskFilePath = taskFilePath;
        m_taskMgr.setAccountInfo(account, taskFilePath);
        return;
    }
    if (m_running) {
        uninit();
    }
    m_account = account;
    m_taskFilePath = taskFilePath;
    m_taskMgr.setAccountInfo(account, taskFilePath);
    initLog();
    m_running = true;
}

void QtLogStatistics::setCommonParam(const QString& version, const QString& channel,
                                     int clientType, const QString& deviceId, int vip) {
    m_taskMgr.setCommonParam(version, channel, clientType, deviceId, vip);
}

void QtLogStatistics::startLineLog() {
    Guard lines(m_lineLock);
    m_openLines.emplace(currentThreadKey(), 1);
}

void QtLogStatistics::addLog(const QString& op, const QString& type, const QString& key,
                             const QString& value, int sendDelay, int holdTime) {
    {
        Guard buf(m_bufferLock);
        if (m_taskMgr.getTaskSize() + m_bufferSize > log_const::kTotalLimit) {
            return;
        }
    }
    Guard lines(m_lineLock);
    if (m_openLines.count(currentThreadKey()) == 0 || op.isEmpty() || key.isEmpty()) {
        return;
    }
    {
        Guard buf(m_bufferLock);
        m_taskMgr.addLogItem(op, type, key, value, m_buffer, m_bufferSize);
    }
    if (sendDelay >= 0 && (m_sendCountdown == -1 || m_sendCountdown > sendDelay)) {
        m_sendCountdown = sendDelay;
    }
    if (holdTime >= 0 && (m_holdCountdown == -1 || m_holdCountdown < holdTime)) {
        m_holdCountdown = holdTime;
    }
    m_dirty = true;
}

void QtLogStatistics::endLineLog() {
    Guard lines(m_lineLock);
    m_openLines.erase(currentThreadKey());
    if (m_sendCountdown == 0 && addLogTask()) {
        doTaskOnOwnThread(true);
    }
}

void QtLogStatistics::doTaskOnOwnThread(bool now) {
    if (QThread::currentThread() == thread()) {
        m_taskMgr.doTask(now);
        return;
    }
    QMetaObject::invokeMethod(this, [this, now] { m_taskMgr.doTask(now); },
                              Qt::QueuedConnection);
}

bool QtLogStatistics::addLogTask() {
    Guard lines(m_lineLock);
    bool due = false;
    if (m_openLines.empty()) {
        Guard buf(m_bufferLock);
        due = m_sendCountdown == 0;
        m_sendCountdown = -1;
        const QString id = m_taskMgr.getNewTaskUploadId();
        m_taskMgr.addTask(id, m_bufferSize, m_buffer);
    } else if (m_sendCountdown == 0) {
        m_sendCountdown = 1;
    }
    return due;
}

void QtLogStatistics::onOneSecondTimeout() {
    bool pack = false;
    {
        Guard lines(m_lineLock);
        if (m_sendCountdown > 0) {
            --m_sendCountdown;
        }
        if (m_holdCountdown >= 0) {
            --m_holdCountdown;
        }
        Guard buf(m_bufferLock);
        pack = m_holdCountdown == -1 &&
               (m_sendCountdown == 0 || m_bufferSize >= qint64(m_sizeThreshold));
    }
    if (pack) {
        m_taskMgr.doTask(addLogTask());
    } else {
        m_taskMgr.doTask(false);
    }
}

void QtLogStatistics::onCheckBufTimeout() {
    {
        Guard buf(m_bufferLock);
        if (m_dirty && m_bufferSize > 0) {
            m_taskMgr.packDiskLogData(m_buffer, m_taskFilePath, false);
            m_dirty = false;
        }
    }
    m_taskMgr.saveTaskData2Disk();
    m_taskMgr.doTask(addLogTask());
}

LogItems QtLogStatistics::buffer() {
    Guard buf(m_bufferLock);
    return m_buffer;
}

qint64 QtLogStatistics::bufferSize() {
    Guard buf(m_bufferLock);
    return m_bufferSize;
}

int QtLogStatistics::sendCountdown() {
    Guard lines(m_lineLock);
    return m_sendCountdown;
}

int QtLogStatistics::holdCountdown() {
    Guard lines(m_lineLock);
    return m_holdCountdown;
}

bool QtLogStatistics::isRunning() {
    Guard lines(m_lineLock);
    return m_running;
}

QString QtLogStatistics::taskFilePath() {
    Guard lines(m_lineLock);
    return m_taskFilePath;
}

}  // namespace log_statistics
