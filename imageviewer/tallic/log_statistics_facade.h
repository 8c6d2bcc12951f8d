#pragma once

#include <QString>

#if defined(TALLIC_BUILD)
#define TALLIC_EXPORT __attribute__((visibility("default")))
#else
#define TALLIC_EXPORT
#endif

namespace log_statistics {

// The statistics library's one entry point. The engine behind it is made on the first call,
// as a child of the application object, on the calling thread (which must run an event loop).
class TALLIC_EXPORT LogStatisticsFacade {
public:
    static LogStatisticsFacade* instance();

    void init();
    void uninit();
    void startLineLog();
    void addLog(const QString& op, const QString& type, const QString& key, const QString& value,
                int sendDelay, int holdTime);
    void endLineLog();
    void setAccountInfo(const QString& account, const QString& taskFilePath);
    void setCommonParam(const QString& version, const QString& channel, int clientType,
                        const QString& deviceId, int vip);
};

}  // namespace log_statistics
