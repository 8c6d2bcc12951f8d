#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

#include "imageviewer/vantle/util/singleton.h"
#include "imageviewer/vantle/util/vantle_export.h"

// What the main client passes on the viewer's command line, and the layout of the viewer's
// folders under the workspace. Written on the main thread only; the store-build flag is also
// read by the channel's threads, hence atomic.
class VANTLE_EXPORT ParamInfoManager : public QObject, public util::Singleton<ParamInfoManager> {
    Q_OBJECT
public:
    ParamInfoManager();

    void parseAppStoreFlag(const QStringList& arguments);
    // Forgets everything, then reads the switches and parameter files of the list.
    void parse_param(const QStringList& arguments);

    QString getCid() const;
    QString getPath() const;
    QString getFsid() const;
    QString getFileMd5() const;
    QStringList getFsidList() const;
    QString getFsidListString() const;
    // Removes the fsid and names the one to show next (empty when none is left).
    QString deleteAndGetNextFsid(const QString& fsid);
    bool getLoaded() const;
    void setLoaded(bool loaded);
    bool getIsAppStore() const;

    // Plain texts: nothing is created and no separator is normalised.
    QString getTemp2Path() const;
    QString getLogPath(const QString& fileName) const;
    QString getConfigFilePath(const QString& fileName) const;
    QString getImageCachePath(const QString& name) const;
    QString getImageOriginalPath() const;
    QString getOriginalThumbnailPath() const;
    QString getOriginalPreviewPath() const;
    QString getStatisticsDir() const;

private:
    VANTLE_LOCAL void readParamFile(const QString& path);
    VANTLE_LOCAL QString userFolder() const;

    QString m_cid;
    QString m_path;
    QString m_fsid;
    QString m_md5;
    QStringList m_fsidList;
    bool m_loaded = true;
    std::atomic<bool> m_isAppStore{false};
    QString m_workspacePath;
};
