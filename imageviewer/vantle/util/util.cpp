#include "imageviewer/vantle/util/util.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QChar>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

#include <chrono>
#include <memory>

namespace util {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Raw AES-256-CBC without the library's own padding: the padding rule is ours.
bool aesCbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& in,
            QByteArray& out) {
    if (key.size() < 32 || iv.size() < 16 || in.isEmpty() || in.size() % 16 != 0) {
        return false;  // short keys and ragged cipher texts are refused, never over-read
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()),
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return false;
    }
    out.resize(in.size());
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1) {
        return false;
    }
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) !=
        1) {
        return false;
    }
    out.resize(len + tail);
    return true;
}

QString fromUtf8UpToZero(const QByteArray& bytes) {
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

}  // namespace

bool Util::aesCbcEncrypt(const QString& key, const QString& iv, const QString& plain,
                         QString& out) {
    if (plain.isEmpty()) {
        return true;
    }
    try {
        QByteArray data = plain.toUtf8();
        const int pad = 16 - data.size() % 16;
        data.append(QByteArray(pad, char(pad)));
        QByteArray cipher;
        if (!aesCbc(true, key.toUtf8().left(32), iv.toUtf8().left(16), data, cipher)) {
            return false;
        }
        out = QString::fromLatin1(cipher.toBase64());
        return true;
    } catch (...) {
        qCritical() << "aes_cbc_encrypt exception";
        out.clear();
        return false;
    }
}

bool Util::aesCbcDecrypt(const QString& key, const QString& iv, const QString& cipher,
                         QString& out) {
    try {
        QByteArray plain;
        if (!aesCbc(false, key.toUtf8().left(32), iv.toUtf8().left(16),
                    QByteArray::fromBase64(cipher.toUtf8()), plain)) {
            return false;
        }
        const int pad = static_cast<unsigned char>(plain.at(plain.size() - 1));
        if (pad < 1 || pad > 16) {
            return false;
        }
        plain.chop(pad);
        out = fromUtf8UpToZero(plain);
        return true;
    } catch (...) {
        qCritical() << "aes_cbc_decrypt exception";
        out.clear();
        return false;
    }
}

int safeStringToInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

int compareVersionStrings(const QString& left, const QString& right) {
    const auto parts = [](const QString& v) {
        return v.trimmed().isEmpty() ? QStringList{QStringLiteral("0")} : v.split(QLatin1Char('.'));
    };
    const QStringList a = parts(left);
    const QStringList b = parts(right);
    const int n = qMax(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const int x = i < a.size() ? safeStringToInt(a.at(i)) : 0;
        const int y = i < b.size() ? safeStringToInt(b.at(i)) : 0;
        if (x < y) {
            return -1;
        }
        if (x > y) {
            return 1;
        }
    }
    return 0;
}

bool Util::isVersionLess(const QString& left, const QString& right) {
    return compareVersionStrings(left, right) < 0;
}

bool Util::isVersionEqual(const QString& left, const QString& right) {
    return compareVersionStrings(left, right) == 0;
}

std::string binToStr(const unsigned char* bytes, int count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (bytes == nullptr || count <= 0) {
        return out;
    }
    out.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

QString Util::urlEncode(const QString& text) {
    static const char digits[] = "0123456789abcdef";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    const auto encode = [&](unsigned char c) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    };
    for (int i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += char(c);
            continue;
        }
        encode(c);
        if (c >= 0x82 && c <= 0xFD && i + 1 < bytes.size() &&
            static_cast<unsigned char>(bytes.at(i + 1)) > 0x41) {
            encode(static_cast<unsigned char>(bytes.at(++i)));
        }
    }
    return QString::fromLatin1(out);
}

QString Util::autoWrapString(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar ch : text) {
        out += ch;
        const ushort u = ch.unicode();
        const bool wrap = u < 128 ? ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                                     (u >= 'a' && u <= 'z'))
                                  : (ch.isLetter() || ch.isNumber());
        if (wrap) {
            out += QChar(0x200B);
        }
    }
    return out;
}

qint64 Util::getTickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Util::isInstalledFromAppStoreAt(const QString& executableDir) {
    QDir dir(executableDir);
    QString bundle;
    while (!dir.isRoot()) {
        const QString path = dir.absolutePath();
        for (const QString& tail : {QStringLiteral(".app/Contents/MacOS"),
                                   QStringLiteral(".app/Contents/Frameworks")}) {
            if (path.endsWith(tail)) {
                bundle = path.left(path.size() - tail.size() + 4);  // keep ".app"
            }
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    if (bundle.isEmpty()) {
        return false;
    }
    return QFileInfo(bundle + QStringLiteral("/Contents/_MASReceipt/receipt")).isFile();
}

bool Util::isInstalledFromAppStore() {
    return isInstalledFromAppStoreAt(QCoreApplication::applicationDirPath());
}

}  // namespace util
