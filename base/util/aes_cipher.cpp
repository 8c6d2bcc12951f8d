#include "base/util/aes_cipher.h"

#include <vector>

#include <openssl/evp.h>

#include "base/internal_log.h"
#include "base/util/base64.h"
#include "base/util/openssl_handles.h"

namespace base {
namespace util {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kIvBytes = 16;
constexpr int kBlock = 16;

bool key_material_ok(const std::string& key, const std::string& iv) {
    return key.size() >= kKeyBytes && iv.size() >= kIvBytes;
}

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Runs one cipher pass over the input; false when any step fails.
bool run_cipher(const EVP_CIPHER* cipher, bool encrypt, bool padding, const std::string& key,
                const std::string& iv, const unsigned char* in, int in_len,
                std::vector<unsigned char>& out) {
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return false;
    }
    // The IV is copied by the cipher context, so the caller's string is never touched.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes_of(key), bytes_of(iv), encrypt ? 1 : 0) != 1) {
        return false;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    out.resize(static_cast<size_t>(in_len) + kBlock);
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in, in_len) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
        return false;
    }
    out.resize(static_cast<size_t>(written) + tail);
    return true;
}

std::string encode_text(const std::vector<unsigned char>& bytes) {
    char* text = base64_encode(bytes.data(), static_cast<int>(bytes.size()));
    if (!text) {
        return std::string();
    }
    std::string result(text);
    delete[] text;
    return result;
}

bool decode_text(const std::string& text, std::vector<unsigned char>& bytes) {
    int len = 0;
    unsigned char* decoded = base64_decode(text.data(), static_cast<int>(text.size()), &len);
    if (!decoded) {
        return false;
    }
    bytes.assign(decoded, decoded + len);
    delete[] decoded;
    return true;
}

bool fits_int(const std::string& s) {
    return s.size() < static_cast<size_t>(INT32_MAX) - 64;
}

}  // namespace

std::string aes_encrypt(std::string plain, std::string key, std::string iv) {
    if (plain.empty() || key.empty() || iv.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AES_set_encrypt_key param empty");
        return std::string();
    }
    std::vector<unsigned char> cipher_text;
    if (!key_material_ok(key, iv) || !fits_int(plain) ||
        !run_cipher(EVP_aes_256_cfb128(), true, false, key, iv, bytes_of(plain),
                    static_cast<int>(plain.size()), cipher_text)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AES_set_encrypt_key fail");
        return std::string();
    }
    return encode_text(cipher_text);
}

std::string aes_decrypt(std::string text, std::string key, std::string iv) {
    if (text.empty() || key.empty() || iv.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_decrypt param empty");
        return std::string();
    }
    std::vector<unsigned char> cipher_text;
    if (!fits_int(text) || !decode_text(text, cipher_text)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_decrypt base64_decode error");
        return std::string();
    }
    std::vector<unsigned char> plain;
    if (!key_material_ok(key, iv) ||
        !run_cipher(EVP_aes_256_cfb128(), false, false, key, iv, cipher_text.data(),
                    static_cast<int>(cipher_text.size()), plain)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AES_set_encrypt_key fail");
        return std::string();
    }
    return std::string(plain.begin(), plain.end());
}

std::string aes_cbc_encrypt_base64(const std::string& key, const std::string& iv, const std::string& plain) {
    if (plain.empty()) {
        return std::string();
    }
    std::vector<unsigned char> cipher_text;
    if (!key_material_ok(key, iv) || !fits_int(plain) ||
        !run_cipher(EVP_aes_256_cbc(), true, true, key, iv, bytes_of(plain),
                    static_cast<int>(plain.size()), cipher_text)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_cbc_encrypt_base64 failed: %s", "cipher set-up or run failed");
        return std::string();
    }
    std::string text = encode_text(cipher_text);
    if (!BASE_CHECK(!text.empty())) {
        return std::string();
    }
    return text;
}

std::string aes_cbc_decrypt_base64(const std::string& key, const std::string& iv, const std::string& text) {
    if (text.empty() || key.empty() || iv.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_cbc_decrypt_base64 param empty");
        return std::string();
    }
    std::vector<unsigned char> cipher_text;
    if (!fits_int(text) || !decode_text(text, cipher_text) || cipher_text.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_cbc_decrypt_base64 base64_decode failed");
        return std::string();
    }
    if (!key_material_ok(key, iv)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_cbc_decrypt_base64 AES_set_decrypt_key failed");
        return std::string();
    }
    std::vector<unsigned char> plain;
    if (cipher_text.size() % kBlock != 0 ||
        !run_cipher(EVP_aes_256_cbc(), false, false, key, iv, cipher_text.data(),
                    static_cast<int>(cipher_text.size()), plain)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_cbc_decrypt_base64 failed: %s", "ciphertext is not whole blocks");
        return std::string();
    }
    const unsigned char pad = plain.back();
    if (pad < 1 || pad > kBlock) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_cbc_decrypt_base64 invalid padding");
        return std::string();
    }
    return std::string(plain.begin(), plain.end() - pad);
}

}  // namespace util
}  // namespace base
