#pragma once

#include <QByteArray>
#include <QString>

namespace log_statistics {
namespace log_const {

// Upload address: the statistics host is a build setting; CUMBREL_STATISTICS_URL in the
// environment replaces the whole address (test hosts point it at the emulator).
QString logUrl();
extern const char* const kLogUrl;

extern const char* const kLogFileName;
extern const char* const kXmlLog;
extern const char* const kXmlLogVer;
extern const char* const kXmlLogVerValue;
extern const char* const kXmlOpItem;
extern const char* const kXmlOpCode;
extern const char* const kXmlType;
extern const char* const kXmlUnfinishItem;
extern const char* const kXmlUploadId;
extern const char* const kXmlSize;
extern const char* const kItemSeparator;
extern const char* const kMultipartContentType;
extern const char* const kRc4Key;

QByteArray multipartHead();
QByteArray multipartTail();

// Limits shared by the engine and the task manager.
constexpr qint64 kBufferThreshold = 1048576;
constexpr qint64 kTotalLimit = 10 * kBufferThreshold;
constexpr qint64 kSplitSize = 1572863;
constexpr int kMaxTasks = 10;

}  // namespace log_const
}  // namespace log_statistics
