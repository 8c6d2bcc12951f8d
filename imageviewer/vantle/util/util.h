#pragma once

#include <QString>

#include <string>

#include "imageviewer/vantle/util/vantle_export.h"

namespace util {

// General helpers: AES-256-CBC texts, versions, hexadecimal, percent-encoding, wrap points,
// the monotonic clock and the store-build test. Stateless; any thread.
class VANTLE_EXPORT Util {
public:
    static bool aesCbcEncrypt(const QString& key, const QString& iv, const QString& plain,
                              QString& out);
    static bool aesCbcDecrypt(const QString& key, const QString& iv, const QString& cipher,
                              QString& out);
    static bool isVersionLess(const QString& left, const QString& right);
    static bool isVersionEqual(const QString& left, const QString& right);
    static QString urlEncode(const QString& text);
    static QString autoWrapString(const QString& text);
    static qint64 getTickCount();
    static bool isInstalledFromAppStore();
    // The store-build test from a given executable folder (isInstalledFromAppStore uses the
    // application's).
    VANTLE_LOCAL static bool isInstalledFromAppStoreAt(const QString& executableDir);
};

VANTLE_EXPORT int safeStringToInt(const QString& text);
VANTLE_EXPORT int compareVersionStrings(const QString& left, const QString& right);
VANTLE_EXPORT std::string binToStr(const unsigned char* bytes, int count);

}  // namespace util
