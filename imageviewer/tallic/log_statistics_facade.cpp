#include "imageviewer/tallic/log_statistics_facade.h"

#include <QCoreApplication>

#include <mutex>

#include "imageviewer/tallic/qt_log_statistics.h"

namespace log_statistics {

namespace {

QtLogStatistics* engine() {
    static std::once_flag once;
    static QtLogStatistics* made = nullptr;
    std::call_once(once, [] { made = new QtLogStatistics(QCoreApplication::instance()); });
    return made;
}

}  // namespace

LogStatisticsFacade* LogStatisticsFacade::instance() {
    static LogStatisticsFacade facade;
    return &facade;
}

void LogStatisticsFacade::init() { engine()->init(); }

void LogStatisticsFacade::uninit() { engine()->uninit(); }

void LogStatisticsFacade::startLineLog() { engine()->startLineLog(); }

void LogStatisticsFacade::addLog(const QString& op, const QString& type, const QString& key,
                                 const QString& value, int sendDelay, int holdTime) {
    engine()->addLog(op, type, key, value, sendDelay, holdTime);
}

void LogStatisticsFacade::endLineLog() { engine()->endLineLog(); }

void LogStatisticsFacade::setAccountInfo(const QString& account, const QString& taskFilePath) {
    engine()->setAccountInfo(account, taskFilePath);
}

void LogStatisticsFacade::setCommonParam(const QString& version, const QString& channel,
                                         int clientType, const QString& deviceId, int vip) {
    engine()->setCommonParam(version, channel, clientType, deviceId, vip);
}

}  // namespace log_statistics
