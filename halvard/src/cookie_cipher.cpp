#include "halvard/src/cookie_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdio>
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

std::string aes_encrypt(const std::string& plaintext, const uint8_t key[16], const uint8_t iv[16]) {
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) handleErrors();
    if (EVP_EncryptInit_ex(ctx.get(), aes_128_cbc(), nullptr, key, iv) != 1) handleErrors();
    std::string out(plaintext.size() / 16 * 16 + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1) {
        handleErrors();
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), dst + len, &tail) != 1) handleErrors();
    out.resize(static_cast<size_t>(len + tail));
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

std::string encrypt_string(const KeyPair& key, const std::string& plaintext) {
    std::string record(reinterpret_cast<const char*>(key.ticket), sizeof key.ticket);
    record += aes_encrypt(plaintext, key.aes_key, key.iv);
    return base64_encode(record);
}

std::string uri_cookies(const KeyPair& key, const std::string& uri, const std::string& cookies) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    if (EVP_Digest(uri.data(), uri.size(), digest, nullptr, EVP_sha1(), nullptr) != 1) handleErrors();
    std::string plaintext = "URI_SHA1=";
    plaintext += to_hex_string(digest, sizeof digest);
    plaintext += "; ";
    plaintext += cookies;
    return encrypt_string(key, plaintext);
}

}  // namespace halvard
