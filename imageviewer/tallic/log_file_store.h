#pragma once

#include <QString>

namespace log_statistics {

// Enciphered text files. A write goes to a temporary file that replaces the old one only
// when complete, so a failed write never destroys what was there.
class LogFileStore {
public:
    static bool writeEncrypted(const QString& path, const QByteArray& key, const QString& text);
    static bool readDecrypted(const QString& path, const QByteArray& key, QString& text);
};

}  // namespace log_statistics
