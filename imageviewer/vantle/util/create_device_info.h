#pragma once

#include <QByteArray>
#include <QString>

#include "imageviewer/vantle/util/vantle_export.h"

namespace util {

// This machine's device identifier in the form the main client uses for its own: "TMMV-" and
// the hardware UUID without its dashes. Stateless; any thread.
class VANTLE_EXPORT CreateDeviceInfo {
public:
    // True with the identifier; false with an empty output when the machine has no UUID.
    static bool GetDeviceInfo(QByteArray& deviceId);
    // Reads /sys and /etc below this folder instead of the system's (tests); empty: the system.
    VANTLE_LOCAL static void setSystemRoot(const QString& root);
};

}  // namespace util
