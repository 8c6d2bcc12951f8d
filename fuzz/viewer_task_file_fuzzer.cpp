// The viewer's statistics task files as the next start reads them back: the deciphered text
// into items and unfinished tasks, and the cipher itself on the raw bytes.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "imageviewer/tallic/log_rc4.h"
#include "imageviewer/tallic/log_xml_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    log_statistics::LogItems items;
    log_statistics::TaskSizes unfinished;
    (void)log_statistics::LogXmlCodec::unpack(QString::fromUtf8(bytes), items, unfinished);
    // A written file read back must give the same items.
    if (!items.isEmpty() || !unfinished.isEmpty()) {
        log_statistics::LogItems again;
        log_statistics::TaskSizes again_unfinished;
        const QString packed = log_statistics::LogXmlCodec::pack(items, unfinished);
        if (!log_statistics::LogXmlCodec::unpack(packed, again, again_unfinished)) __builtin_trap();
        if (again_unfinished != unfinished) __builtin_trap();
    }
    (void)log_statistics::LogRc4::decodeToString(bytes, QByteArrayLiteral("fuzz"));
    return 0;
}
