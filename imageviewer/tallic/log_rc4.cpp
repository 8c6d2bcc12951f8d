#include "imageviewer/tallic/log_rc4.h"

#include <array>
#include <cstdint>
#include <utility>

namespace log_statistics {

QByteArray LogRc4::transform(const QByteArray& data, const QByteArray& key) {
    if (data.isEmpty() || key.isEmpty()) {
        return {};
    }
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.constData());
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + k[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    for (int n = 0; n < data.size(); ++n) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + s[x]);
        std::swap(s[x], s[y]);
        const std::uint8_t pad = s[static_cast<std::uint8_t>(s[x] + s[y])];
        out[n] = static_cast<char>(static_cast<std::uint8_t>(data[n]) ^ pad);
    }
    return out;
}

QByteArray LogRc4::encode(const QString& text, const QByteArray& key) {
    return transform(text.toUtf8(), key);
}

QString LogRc4::decodeToString(const QByteArray& data, const QByteArray& key) {
    const QByteArray plain = transform(data, key);
    if (plain.isEmpty()) {
        return QString();
    }
    const int zero = plain.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? plain : plain.left(zero));
}

}  // namespace log_statistics
