#include "halvard/src/cookie_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "halvard/src/encoding.h"
#include "halvard/src/openssl_handles.h"

namespace halvard {

const EVP_CIPHER* aes_128_cbc() {
    // Released when the library is unloaded, before OpenSSL's own clean-up at exit.
    struct CipherFree { void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); } };
    static const std::unique_ptr<EVP_CIPHER, CipherFree> fetched(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
    return fetched ? fetched.get() : EVP_aes_128_cbc();
}

void handleErrors() {
    ERR_print_errors_fp(stderr);
    throw std::runtime_error("OpenSSL error");
}

size_t aes_encrypt_into(const uint8_t* plaintext, size_t size, const uint8_t key[16], const uint8_t iv[16],
                        uint8_t* out) {
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) handleErrors();
    if (EVP_EncryptInit_ex(ctx.get(), aes_128_cbc(), nullptr, key, iv) != 1) handleErrors();
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), out, &len, plaintext, static_cast<int>(size)) != 1) handleErrors();
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + len, &tail) != 1) handleErrors();
    return static_cast<size_t>(len + tail);
}

std::string aes_encrypt(const std::string& plaintext, const uint8_t key[16], const uint8_t iv[16]) {
    std::string out(plaintext.size() / 16 * 16 + 16, '\0');
    out.resize(aes_encrypt_into(reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size(), key, iv,
                                reinterpret_cast<uint8_t*>(&out[0])));
    return out;
}

std::string aes_decrypt_raw(const std::string& ciphertext, const uint8_t key[16], const uint8_t iv[16]) {
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    if (EVP_DecryptInit_ex(ctx.get(), aes_128_cbc(), nullptr, key, iv) != 1) {
        throw std::runtime_error("EVP_DecryptInit_ex failed");
    }
    std::string out(ciphertext.size() + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(ciphertext.data()),
                          static_cast<int>(ciphertext.size())) != 1) {
        throw std::runtime_error("EVP_DecryptUpdate failed");
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), dst + len, &tail) != 1) {
        throw std::runtime_error("EVP_DecryptFinal_ex failed (padding error)");
    }
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

std::string aes_decrypt_md5(const std::string& key, const std::string& data) {
    if (key.size() != 16) throw std::runtime_error("AES key must be 16 bytes (AES-128)");
    if (data.size() < 16) throw std::runtime_error("ciphertext too short");
    const std::string expected = data.substr(data.size() - 16);
    const uint8_t zero_iv[16] = {};
    const std::string plain = aes_decrypt_raw(data.substr(0, data.size() - 16),
                                              reinterpret_cast<const uint8_t*>(key.data()), zero_iv);
    unsigned char digest[16];
    EVP_Digest(plain.data(), plain.size(), digest, nullptr, EVP_md5(), nullptr);
    if (std::memcmp(digest, expected.data(), 16) != 0) throw std::runtime_error("MD5 check failed");
    return plain;
}

std::string aes_decrypt(const std::string& ciphertext, const uint8_t key[16], const uint8_t iv[16]) {
    // The stitched cipher exists only where the CPU has AES instructions; a missing
    // cipher or a failing step is an error rather than a silently short result.
    const EVP_CIPHER* cipher = EVP_aes_128_cbc_hmac_sha1();
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, iv) != 1) handleErrors();
    std::string out(ciphertext.size() + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(ciphertext.data()),
                          static_cast<int>(ciphertext.size())) != 1) {
        handleErrors();
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), dst + len, &tail) != 1) handleErrors();
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

MallocText encrypt_string_text(const KeyPair& key, std::string_view plaintext) {
    if (plaintext.size() > size_t(INT32_MAX) - 64) throw std::runtime_error("text too long to encrypt");
    // Ticket and ciphertext in one buffer (on the stack for usual cookie sizes), encoded
    // straight into the answer.
    const size_t ticket = sizeof key.ticket;
    const size_t capacity = ticket + plaintext.size() / 16 * 16 + 16;
    uint8_t small[4096];
    std::unique_ptr<uint8_t[]> large(capacity > sizeof small ? new uint8_t[capacity] : nullptr);
    uint8_t* record = large ? large.get() : small;
    std::memcpy(record, key.ticket, ticket);
    const size_t size = ticket + aes_encrypt_into(reinterpret_cast<const uint8_t*>(plaintext.data()),
                                                  plaintext.size(), key.aes_key, key.iv, record + ticket);
    const size_t length = (size + 2) / 3 * 4;
    MallocText text(static_cast<char*>(std::malloc(length + 1)));
    if (!text) return text;
    base64_encode_to(record, size, text.get());
    text.get()[length] = '\0';
    return text;
}

MallocText uri_cookies_text(const KeyPair& key, std::string_view uri, std::string_view cookies) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    if (EVP_Digest(uri.data(), uri.size(), digest, nullptr, EVP_sha1(), nullptr) != 1) handleErrors();
    std::string plaintext = "URI_SHA1=";
    plaintext += to_hex_string(digest, sizeof digest);
    plaintext += "; ";
    plaintext += cookies;
    return encrypt_string_text(key, plaintext);
}

std::string encrypt_string(const KeyPair& key, std::string_view plaintext) {
    const MallocText text = encrypt_string_text(key, plaintext);
    if (!text) throw std::bad_alloc();
    return text.get();
}

std::string uri_cookies(const KeyPair& key, std::string_view uri, std::string_view cookies) {
    const MallocText text = uri_cookies_text(key, uri, cookies);
    if (!text) throw std::bad_alloc();
    return text.get();
}

}  // namespace halvard
