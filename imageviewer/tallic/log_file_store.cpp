#include "imageviewer/tallic/log_file_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "imageviewer/tallic/log_rc4.h"

namespace log_statistics {

namespace {

// Writes every byte to a temporary file beside the target, then renames it over the target.
// (QSaveFile reports success after a short write, so the checks are done here.)
bool replaceFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

}  // namespace

bool LogFileStore::writeEncrypted(const QString& path, const QByteArray& key,
                                  const QString& text) {
    const QFileInfo info(path);
    if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath())) {
        return false;
    }
    const QByteArray bytes = LogRc4::encode(text, key);
    return replaceFile(path, bytes);
}

bool LogFileStore::readDecrypted(const QString& path, const QByteArray& key, QString& text) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return false;
    }
    const QString plain = LogRc4::decodeToString(bytes, key);
    if (!plain.contains(QLatin1String("Log")) || !plain.contains(QLatin1String("version"))) {
        return false;
    }
    text = plain;
    return true;
}

}  // namespace log_statistics
