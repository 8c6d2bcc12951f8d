#pragma once

#include <QByteArray>
#include <QString>

namespace log_statistics {

// The stream cipher of the task files and the upload body. Our own small RC4: OpenSSL 3 keeps
// it only in the legacy provider.
class LogRc4 {
public:
    static QByteArray transform(const QByteArray& data, const QByteArray& key);
    static QByteArray encode(const QString& text, const QByteArray& key);
    // A null text when the result is empty.
    static QString decodeToString(const QByteArray& data, const QByteArray& key);
};

}  // namespace log_statistics
