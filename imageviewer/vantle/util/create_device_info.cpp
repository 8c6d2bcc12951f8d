#include "imageviewer/vantle/util/create_device_info.h"

#include <QFile>

#include <mutex>

namespace util {
namespace {

std::mutex g_rootMutex;
QString g_root;

QByteArray firstLine(const QString& path) {
    QString root;
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        root = g_root;
    }
    QFile file(root + path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readLine(4096).trimmed();
}

bool isHex(const QByteArray& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The DMI product UUID where it is readable, else the systemd machine id; the same source
// and case as the main client's identifier.
bool CreateDeviceInfo::GetDeviceInfo(QByteArray& deviceId) {
    QByteArray uuid = firstLine(QStringLiteral("/sys/class/dmi/id/product_uuid"));
    if (uuid.isEmpty()) {
        const QByteArray machine = firstLine(QStringLiteral("/etc/machine-id"));
        if (machine.size() == 32 && isHex(machine)) {
            uuid = machine;
        }
    }
    uuid = uuid.toUpper();
    uuid.replace('-', QByteArray());
    if (uuid.isEmpty()) {
        deviceId.clear();
        return false;
    }
    deviceId = QByteArray("TMMV-") + uuid;
    return true;
}

void CreateDeviceInfo::setSystemRoot(const QString& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root;
}

}  // namespace util
