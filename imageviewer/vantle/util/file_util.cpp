#include "imageviewer/vantle/util/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtDebug>

#include <cerrno>
#include <set>

namespace util {

namespace {

using Chain = std::set<QString>;

// Remembers a folder for the walk below it; false when it is already on the way down.
bool enter(Chain& chain, const QString& dir) {
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return !canonical.isEmpty() && chain.insert(canonical).second;
}

void leave(Chain& chain, const QString& dir) { chain.erase(QFileInfo(dir).canonicalFilePath()); }

bool existsOrLink(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool removeTree(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        return true;
    }
    bool ok = true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            ok = removeTree(entry.absoluteFilePath()) && ok;
        } else {
            ok = QFile::remove(entry.absoluteFilePath()) && ok;
        }
    }
    return (dir.rmdir(dir.absolutePath()) || !dir.exists()) && ok;
}

bool copyDirIn(const QString& source, const QString& destination, bool overwrite, Chain& chain) {
    if (!QFileInfo(destination).isDir() && !FileUtil::mkdir(destination)) {
        return false;
    }
    QDir dir(source);
    if (!dir.exists()) {
        return true;
    }
    if (!enter(chain, source)) {
        return true;  // a link back into the tree: its content is being copied already
    }
    bool ok = true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString target = destination + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            ok = copyDirIn(entry.absoluteFilePath(), target, overwrite, chain);
        } else {
            if (overwrite && existsOrLink(target)) {
                QFile::remove(target);
            }
            ok = QFile::copy(entry.absoluteFilePath(), target);
        }
        if (!ok) {
            break;
        }
    }
    leave(chain, source);
    return ok;
}

bool copyRecursivelyIn(const QString& source, const QString& destination, bool overwrite,
                       Chain& chain) {
    const QFileInfo info(source);
    if (source.isEmpty() || !info.exists()) {
        qDebug().noquote() << "copyRecursively" << " file is not exist : " + source;
        return false;
    }
    if (info.isDir()) {
        if (!FileUtil::makePath(destination, true)) {
            return false;
        }
        if (!enter(chain, source)) {
            return true;
        }
        bool ok = true;
        const QStringList names = QDir(source).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : names) {
            ok = copyRecursivelyIn(source + QLatin1Char('/') + name,
                                   destination + QLatin1Char('/') + name, overwrite, chain);
            if (!ok) {
                break;
            }
        }
        leave(chain, source);
        return ok;
    }
    if (overwrite && existsOrLink(destination)) {
        QFile::remove(destination);
    }
    if (QFile::copy(source, destination)) {
        QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther);
        return true;
    }
    if (!QFileInfo::exists(source)) {
        return false;
    }
    QDir().mkpath(QFileInfo(destination).absolutePath());
    return QFile::copy(source, destination);
}

QStringList typicalFilesIn(const QString& dirPath, const QStringList& filters, bool recursive,
                           Chain& chain) {
    QStringList out;
    QDir dir(dirPath);
    if (!dir.exists() || !enter(chain, dirPath)) {
        return out;
    }
    const QFileInfoList matches = dir.entryInfoList(
        filters, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Unsorted);
    for (const QFileInfo& entry : matches) {
        if (entry.isFile()) {
            out << entry.absoluteFilePath();
        }
    }
    if (recursive) {
        const QFileInfoList dirs = dir.entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& sub : dirs) {
            out << typicalFilesIn(sub.absoluteFilePath(), filters, true, chain);
        }
    }
    leave(chain, dirPath);
    return out;
}

QStringList subPathsIn(const QString& dirPath, const QStringList& filters, bool recursive,
                       Chain& chain) {
    QStringList out;
    if (!QFileInfo(dirPath).isDir() || !enter(chain, dirPath)) {
        return out;
    }
    const QStringList names =
        QDir(dirPath).entryList(filters, QDir::Files | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        out << FileUtil::combinePath({dirPath, name}, false);
    }
    if (recursive) {
        for (const QString& sub : FileUtil::getSubDirs(dirPath)) {
            out << subPathsIn(sub, filters, true, chain);
        }
    }
    leave(chain, dirPath);
    return out;
}

qint64 dirBytesIn(const QString& dirPath, const std::function<bool(const QString&)>& accept,
                  Chain& chain) {
    QDir dir(dirPath);
    if (!dir.exists() || !enter(chain, dirPath)) {
        return 0;
    }
    qint64 total = 0;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files)) {
        if (!accept || accept(dirPath + QLatin1Char('/') + file.fileName())) {
            total += file.size();
        }
    }
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        total += dirBytesIn(dirPath + QDir::separator() + sub, {}, chain);
    }
    leave(chain, dirPath);
    return total;
}

// Every byte to a temporary file beside the target, then a rename over it.
bool replaceFile(const QString& path, const char* data, qint64 size) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    struct stat old {};
    mode_t mode = 0644;
    if (::stat(target.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    }
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        size -= n;
    }
    const int writeErrno = errno;
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        errno = writeErrno;
        return false;
    }
    return true;
}

QString plistValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QXmlStreamReader reader(&file);
    bool matched = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (reader.name() == QLatin1String("key")) {
            matched = reader.readElementText() == key;
        } else if (matched) {
            return reader.name() == QLatin1String("string") ? reader.readElementText() : QString();
        }
    }
    return QString();
}

}  // namespace

bool FileUtil::exist(const QString& path) { return QFileInfo::exists(path); }

bool FileUtil::isFile(const QString& path) { return QFileInfo(path).isFile(); }

bool FileUtil::isDir(const QString& path) { return QFileInfo(path).isDir(); }

QString FileUtil::dirName(const QString& path) {
    QString p = path;
    while (p.endsWith(QLatin1Char('/'))) {
        p.chop(1);
    }
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileUtil::getName(const QString& path) {
    if (!QFileInfo(path).isDir() && !path.endsWith(QLatin1Char('/'))) {
        return QFileInfo(path).fileName();
    }
    return dirName(path);
}

QString FileUtil::dirPath(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return path;
    }
    return slash == 0 ? QString() : path.left(slash);
}

QString FileUtil::getDirPath(const QString& path) { return QFileInfo(path).absolutePath(); }

QString FileUtil::getBaseName(const QString& path) { return QFileInfo(path).baseName(); }

QString FileUtil::getCompleteBaseName(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

QString FileUtil::suffix(const QString& path) { return QFileInfo(path).suffix(); }

qint64 FileUtil::getFileSize(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString FileUtil::combinePath(const QStringList& parts, bool trailingSlash) {
    QString out;
    for (int i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        part.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
        out += part;
        const bool last = i == parts.size() - 1;
        if (!out.endsWith(QLatin1Char('/')) && (!last || trailingSlash)) {
            out += QLatin1Char('/');
        }
    }
    return out;
}

std::string FileUtil::combinePath(const std::vector<std::string>& parts, bool trailingSlash) {
    QStringList list;
    for (const std::string& part : parts) {
        list << QString::fromLocal8Bit(part.data(), int(part.size()));
    }
    return combinePath(list, trailingSlash).toLocal8Bit().toStdString();
}

bool FileUtil::makePath(const QString& path, bool checkFirst) {
    if (checkFirst && QFileInfo::exists(path)) {
        return true;
    }
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

bool FileUtil::mkdir(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) {
        return info.isDir();
    }
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return false;  // no folder above to start from
    }
    const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    if (parent != QLatin1String("/") && !mkdir(parent)) {
        return false;
    }
    const QString name = getName(path);
    return !name.isEmpty() && QDir(parent).mkdir(name);
}

bool FileUtil::copyFile(const QString& source, const QString& destination, bool overwrite) {
    if (source == destination) {
        return true;
    }
    if (!QFileInfo::exists(source)) {
        return false;
    }
    if (existsOrLink(destination)) {
        if (!overwrite) {
            return false;
        }
        removeFile(destination);
    }
    const QString parent = dirPath(destination);
    if (!parent.isEmpty() && !QFileInfo::exists(parent)) {
        mkdir(parent);
    }
    return QFile::copy(source, destination);
}

bool FileUtil::copyDir(const QString& source, const QString& destination, bool overwrite) {
    Chain chain;
    return copyDirIn(source, destination, overwrite, chain);
}

bool FileUtil::copyRecursively(const QString& source, const QString& destination,
                               bool overwrite) {
    Chain chain;
    return copyRecursivelyIn(source, destination, overwrite, chain);
}

QString FileUtil::cumbrelCopyAndRename(const QString& source, const QString& newName) {
    if (!QFileInfo::exists(source)) {
        return QString();
    }
    const QString target = QFileInfo(source).absolutePath() + QLatin1Char('/') +
                           newName.mid(newName.lastIndexOf(QLatin1Char('/')) + 1);
    if (!QFileInfo::exists(target)) {
        if (QFile::copy(source, target)) {
            qDebug() << "Copied to" << target;
        } else {
            qWarning() << "Copy failed from" << source << "to" << target;
        }
    }
    return target;
}

bool FileUtil::renameDir(const QString& oldPath, const QString& newPath) {
    if (existsOrLink(newPath)) {
        return false;
    }
    return QDir().rename(oldPath, newPath);
}

bool FileUtil::renameFile(const QString& path, const QString& newName) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    return renameDir(path, combinePath({folder, newName}, false));
}

bool FileUtil::renameFilePath(const QString& oldPath, const QString& newPath) {
    return renameDir(oldPath, newPath);
}

bool FileUtil::removeFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

bool FileUtil::removeDir(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink()) {
        return true;
    }
    return removeTree(path);
}

bool FileUtil::removeRecursively(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() ? removeTree(path) : removeFile(path);
}

bool FileUtil::deleteRecursively(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        return removeTree(path);
    }
    if (!info.exists() && !info.isSymLink()) {
        return false;
    }
    return QFile::remove(path);
}

QStringList FileUtil::getTypicalFiles(const QString& dir, const QStringList& filters,
                                      bool recursive) {
    Chain chain;
    return typicalFilesIn(dir, filters, recursive, chain);
}

QStringList FileUtil::getSubPaths(const QString& dir, const QStringList& filters,
                                  bool recursive) {
    Chain chain;
    return subPathsIn(dir, filters, recursive, chain);
}

QStringList FileUtil::getSubDirs(const QString& dir) {
    QStringList out;
    for (const QFileInfo& entry :
         QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        out << entry.absoluteFilePath();
    }
    return out;
}

qint64 FileUtil::getDirBytesSize(const QString& dir,
                                 const std::function<bool(const QString&)>& accept) {
    Chain chain;
    return dirBytesIn(dir, accept, chain);
}

QString FileUtil::getFileSizeStr(qint64 bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    int decimals = 0;
    if (value >= 1024) {
        value /= 1024;
        unit = 1;
        while (value >= 1024 && unit < 4) {
            value /= 1024;
            ++unit;
        }
        decimals = 2;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

double FileUtil::kbOfBytes(quint64 bytes) { return double(bytes) / 1024; }

double FileUtil::mbOfBytes(quint64 bytes) { return double(bytes) / 1024 / 1024; }

quint64 FileUtil::bytesOfMB(double mb) { return quint64(mb * 1024 * 1024); }

QString FileUtil::fileMd5(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 size = file.size();
    qint64 read = 0;
    while (read < size) {
        const QByteArray chunk = file.read(qMin<qint64>(4096, size - read));
        if (chunk.isEmpty()) {
            return QString();  // unreadable: no digest of a part passed off as the file's
        }
        hash.addData(chunk);
        read += chunk.size();
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString FileUtil::readString(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    return stream.readAll();
}

QByteArray FileUtil::readFile(const QString& path) { return readString(path).toUtf8(); }

std::vector<char> FileUtil::readFileToVector(const QString& path) {
    const QByteArray bytes = readFile(path);
    return std::vector<char>(bytes.constBegin(), bytes.constEnd());
}

bool FileUtil::writeByteArray(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        makePath(folder, true);
    }
    return replaceFile(path, bytes.constData(), bytes.size());
}

bool FileUtil::writeString(const QString& path, const QString& text) {
    return writeByteArray(path, text.toUtf8());
}

bool FileUtil::writeCharVector(const QString& path, const std::vector<char>& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        makePath(folder, true);
    }
    return replaceFile(path, bytes.data(), qint64(bytes.size()));
}

QString FileUtil::addFilePrefix(const QString& text) {
    return text.startsWith(QLatin1String("file://")) ? text : QStringLiteral("file://") + text;
}

QString FileUtil::removeFilePrefix(const QString& text) {
    return text.startsWith(QLatin1String("file://")) ? text.mid(7) : text;
}

QString FileUtil::removeQrcPrefix(const QString& text) {
    return text.startsWith(QLatin1String("qrc:")) ? text.mid(3) : text;
}

void FileUtil::openDir(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FileUtil::openDirInFinder(const QString& path) { openDir(path); }

QString FileUtil::getErrorFileDir() {
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/error");
    QDir().mkpath(dir);
    return QDir::toNativeSeparators(dir);
}

QString FileUtil::getFileVersion(const QString& path) {
    QString plist = path;
    if (path.endsWith(QLatin1String(".app"))) {
        plist = path + QStringLiteral("/Contents/Info.plist");
    } else if (path.endsWith(QLatin1String("Info.plist"))) {
        plist = path;
    } else if (path.contains(QLatin1String("/Contents/"))) {
        plist = QString(path).replace(QRegularExpression(QStringLiteral("/[^/]+$")),
                                      QStringLiteral("/Info.plist"));
    }
    const QString fallback = QStringLiteral("7.59.0.101");
    if (!QFileInfo::exists(plist)) {
        return fallback;
    }
    QString version = plistValue(plist, QStringLiteral("CFBundleShortVersionString"));
    if (version.isEmpty()) {
        version = plistValue(plist, QStringLiteral("CFBundleVersion"));
    }
    return version.isEmpty() ? fallback : version;
}

}  // namespace util
