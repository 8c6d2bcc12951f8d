#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "imageviewer/vantle/util/vantle_export.h"

namespace util {

// Static helpers over Qt's file classes. Synchronous, stateless, any thread. Recursive walks
// never enter a folder that is already on their way down (a symbolic link back into the tree),
// and removals unlink symbolic links instead of following them.
class VANTLE_EXPORT FileUtil {
public:
    static bool exist(const QString& path);
    static bool isFile(const QString& path);
    static bool isDir(const QString& path);
    static QString getName(const QString& path);
    static QString dirName(const QString& path);
    static QString dirPath(const QString& path);
    static QString getDirPath(const QString& path);
    static QString getBaseName(const QString& path);
    static QString getCompleteBaseName(const QString& path);
    static QString suffix(const QString& path);
    static qint64 getFileSize(const QString& path);
    static QString combinePath(const QStringList& parts, bool trailingSlash);
    static std::string combinePath(const std::vector<std::string>& parts, bool trailingSlash);

    static bool makePath(const QString& path, bool checkFirst);
    static bool mkdir(const QString& path);
    static bool copyFile(const QString& source, const QString& destination, bool overwrite);
    static bool copyDir(const QString& source, const QString& destination, bool overwrite);
    static bool copyRecursively(const QString& source, const QString& destination, bool overwrite);
    static QString cumbrelCopyAndRename(const QString& source, const QString& newName);
    static bool renameDir(const QString& oldPath, const QString& newPath);
    static bool renameFile(const QString& path, const QString& newName);
    static bool renameFilePath(const QString& oldPath, const QString& newPath);
    static bool removeFile(const QString& path);
    static bool removeDir(const QString& path);
    static bool removeRecursively(const QString& path);
    static bool deleteRecursively(const QString& path);

    static QStringList getTypicalFiles(const QString& dir, const QStringList& filters,
                                       bool recursive);
    static QStringList getSubPaths(const QString& dir, const QStringList& filters, bool recursive);
    static QStringList getSubDirs(const QString& dir);
    static qint64 getDirBytesSize(const QString& dir,
                                  const std::function<bool(const QString&)>& accept);
    static QString getFileSizeStr(qint64 bytes);
    static double kbOfBytes(quint64 bytes);
    static double mbOfBytes(quint64 bytes);
    static quint64 bytesOfMB(double mb);
    static QString fileMd5(const QString& path);

    static QString readString(const QString& path);
    static QByteArray readFile(const QString& path);
    static std::vector<char> readFileToVector(const QString& path);
    // Whole-file writes go to a temporary file that replaces the target only when every byte
    // is on disk: a failed write reports false and leaves the old file as it was.
    static bool writeByteArray(const QString& path, const QByteArray& bytes);
    static bool writeString(const QString& path, const QString& text);
    static bool writeCharVector(const QString& path, const std::vector<char>& bytes);

    static QString addFilePrefix(const QString& text);
    static QString removeFilePrefix(const QString& text);
    static QString removeQrcPrefix(const QString& text);
    static void openDir(const QString& path);
    static void openDirInFinder(const QString& path);
    static QString getErrorFileDir();
    static QString getFileVersion(const QString& path);
};

}  // namespace util
