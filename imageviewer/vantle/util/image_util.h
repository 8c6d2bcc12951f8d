#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "imageviewer/vantle/util/sarrowin/image.h"
#include "imageviewer/vantle/util/vantle_export.h"

namespace util {

// Static picture helpers around the codec binding: decoding into util::Image, quarter turns,
// QImage byte layouts, and the naming rules of the viewer's caches and thumbnail addresses.
// Stateless; any thread.
class VANTLE_EXPORT ImageUtil : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<Image> getThumbnail(const QString& path, int width, int height);
    static std::shared_ptr<Image> getThumbnailSame(const QString& path, int width, int height);
    static std::shared_ptr<Image> getDetectThumbnail(const QString& path, int width, int height);
    static bool saveRgbaToFile(const QString& path, const std::vector<char>& rgba, int width,
                               int height);
    static std::shared_ptr<Image> rotateImage(const std::shared_ptr<Image>& image, int angle);
    static bool convertRGB(const QImage& source, QImage& destination, int* channels);
    static bool isValidImageThumbnail(const QString& path);

    // Cache and download names under the viewer's per-user folders, and the service's
    // thumbnail address for the enterprise id of the start parameters.
    static QString formatLocalThumbnailPath(const QString& cloudPath, const QString& distinguish,
                                            bool preview);
    static QString formatCumbrelLocalTmpPath(const QString& cloudPath, const QString& distinguish,
                                             bool create);
    static QString formatServerThumbnailPath(const QString& cloudPath, bool large);
    static QString formatServerThumbnailPathByFsid(const QString& fsid, bool large);

    // Naming rules with the folders and enterprise id given; the viewer's per-user folders
    // come from its start parameters.
    VANTLE_LOCAL static QString cacheKey(const QString& cloudPath, const QString& distinguish);
    VANTLE_LOCAL static QString localThumbnailPathIn(const QString& folder, const QString& cloudPath,
                                        const QString& distinguish);
    VANTLE_LOCAL static QString localTmpPathIn(const QString& folder, const QString& cloudPath,
                                  const QString& distinguish, bool create);
    VANTLE_LOCAL static QString serverThumbnailAddress(bool byFsid, const QString& value, const QString& cid,
                                          bool large);
};

}  // namespace util
