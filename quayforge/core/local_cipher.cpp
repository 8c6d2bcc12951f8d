#include "quayforge/core/local_cipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <boost/filesystem.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/internal_log.h"
#include "base/util/aes_cipher.h"
#include "base/util/base64.h"
#include "base/util/openssl_handles.h"

namespace quayforge {
namespace {

constexpr char kMagic[] = "QFG1";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Texts past this size are no short secret; refusing them keeps every length an int.
constexpr std::size_t kMaxPlain = 64 * 1024 * 1024;

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

bool read_exact(int fd, std::string& out, std::size_t size) {
    out.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, &out[done], size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string decode_base64(const std::string& text) {
    int length = 0;
    unsigned char* bytes = base::util::base64_decode(text.c_str(), static_cast<int>(text.size()), &length);
    if (bytes == nullptr) return std::string();
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length > 0 ? length : 0));
    delete[] bytes;
    return out;
}

std::string encode_base64(const std::string& bytes) {
    char* text = base::util::base64_encode_no_cr(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 static_cast<int>(bytes.size()));
    if (text == nullptr) return std::string();
    std::string out(text);
    delete[] text;
    return out;
}

// Key text to the 32-byte key and 16-byte IV of the older form.
void legacy_material(const std::string& key_text, std::string& key, std::string& iv) {
    const std::size_t half = key_text.size() / 2;
    // For an odd length the first part, from the middle on, is the longer one.
    std::string turned = key_text.substr(half) + key_text.substr(0, half);
    key = key_text;
    while (key.size() < kKeySize) key += key_text;
    while (turned.size() < 16) turned += turned;
    key.resize(kKeySize);
    iv = turned.substr(0, 16);
}

}  // namespace

LocalCipher::LocalCipher(std::string key_file) : _key_file(std::move(key_file)) {}

bool LocalCipher::is_base64_text(const std::string& text) {
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=' || c == '\n' || c == '\r';
        if (!ok) return false;
    }
    return true;
}

bool LocalCipher::is_sealed_form(const std::string& text) {
    if (text.empty() || text.size() > kMaxPlain * 2 || !is_base64_text(text)) return false;
    const std::string bytes = decode_base64(text);
    return bytes.size() >= kMagicSize + kNonceSize + kTagSize && bytes.compare(0, kMagicSize, kMagic) == 0;
}

bool LocalCipher::read_key(std::string& key) const {
    const int fd = ::open(_key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    FdCloser closer{fd};
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kKeySize)) {
        // Replacing it would make every text sealed under it unreadable.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "local cipher key file is not usable");
        return false;
    }
    if ((info.st_mode & 0077) != 0) (void)::fchmod(fd, 0600);
    return read_exact(fd, key, kKeySize);
}

bool LocalCipher::load_or_create_key(std::string& key) const {
    if (read_key(key)) return true;
    struct stat existing = {};
    if (::lstat(_key_file.c_str(), &existing) == 0) return false;
    boost::system::error_code ec;
    const boost::filesystem::path folder = boost::filesystem::path(_key_file).parent_path();
    if (!folder.empty()) boost::filesystem::create_directories(folder, ec);

    unsigned char fresh[kKeySize];
    if (RAND_bytes(fresh, sizeof fresh) != 1) return false;
    std::string temp = _key_file + ".new." + std::to_string(::getpid());
    unsigned char suffix[8];
    if (RAND_bytes(suffix, sizeof suffix) == 1) {
        for (unsigned char b : suffix) temp += "0123456789abcdef"[b & 0x0f];
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "local cipher key file cannot be created errno[%d]", errno);
        return false;
    }
    bool written = false;
    {
        FdCloser closer{fd};
        written = write_all(fd, fresh, sizeof fresh) && ::fsync(fd) == 0;
    }
    // link() never replaces: when another caller won the race, its key is the one kept.
    if (written) (void)::link(temp.c_str(), _key_file.c_str());
    (void)::unlink(temp.c_str());
    OPENSSL_cleanse(fresh, sizeof fresh);
    return read_key(key);
}

std::string LocalCipher::seal(const std::string& plain) const {
    if (plain.empty() || plain.size() > kMaxPlain) return std::string();
    std::string key;
    if (!load_or_create_key(key)) return std::string();
    std::string out(kMagic, kMagicSize);
    std::string nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&nonce[0]), kNonceSize) != 1) return std::string();
    out += nonce;
    std::vector<unsigned char> body(plain.size() + kTagSize);
    base::util::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int final_length = 0;
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* nonce_bytes = reinterpret_cast<const unsigned char*>(nonce.data());
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_bytes, nonce_bytes) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic), kMagicSize) ==
            1 &&
        EVP_EncryptUpdate(ctx.get(), body.data(), &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), body.data() + length, &final_length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body.data() + plain.size()) == 1;
    OPENSSL_cleanse(&key[0], key.size());
    if (!ok) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "local cipher seal failed");
        return std::string();
    }
    out.append(reinterpret_cast<const char*>(body.data()), body.size());
    return encode_base64(out);
}

std::string LocalCipher::open(const std::string& text) const {
    if (text.empty() || text.size() > kMaxPlain * 2 || !is_base64_text(text)) return std::string();
    const std::string bytes = decode_base64(text);
    if (bytes.size() < kMagicSize + kNonceSize + kTagSize || bytes.compare(0, kMagicSize, kMagic) != 0) {
        return std::string();
    }
    std::string key;
    if (!read_key(key)) return std::string();
    const std::size_t body_size = bytes.size() - kMagicSize - kNonceSize - kTagSize;
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.data() + kMagicSize);
    const auto* body = nonce + kNonceSize;
    std::string tag = bytes.substr(bytes.size() - kTagSize);
    std::vector<unsigned char> plain(body_size + 1);
    base::util::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int final_length = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) ==
            1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic), kMagicSize) ==
            1 &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &length, body, static_cast<int>(body_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, &tag[0]) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &final_length) == 1;
    OPENSSL_cleanse(&key[0], key.size());
    if (!ok) return std::string();
    return std::string(reinterpret_cast<const char*>(plain.data()), body_size);
}

std::string LocalCipher::legacy_open(const std::string& text, const std::string& key_text) {
    if (key_text.empty()) return std::string();
    std::string key;
    std::string iv;
    legacy_material(key_text, key, iv);
    return base::util::aes_decrypt(text, key, iv);
}

std::string LocalCipher::legacy_seal(const std::string& plain, const std::string& key_text) {
    if (key_text.empty()) return std::string();
    std::string key;
    std::string iv;
    legacy_material(key_text, key, iv);
    return base::util::aes_encrypt(plain, key, iv);
}

}  // namespace quayforge
