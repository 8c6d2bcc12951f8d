#include "base/util/des_cipher.h"

#include <mutex>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "base/internal_log.h"
#include "base/util/openssl_handles.h"

namespace base {
namespace util {

namespace {

// Single DES lives in OpenSSL 3's legacy provider. It is loaded into a library context of
// our own so the process-wide default context keeps its provider set.
class LegacyDes {
public:
    LegacyDes() {
        _context = OSSL_LIB_CTX_new();
        if (!_context) {
            return;
        }
        _legacy = OSSL_PROVIDER_load(_context, "legacy");
        _default = OSSL_PROVIDER_load(_context, "default");
        if (_legacy && _default) {
            _cipher.reset(EVP_CIPHER_fetch(_context, "DES-CBC", nullptr));
        }
    }
    ~LegacyDes() {
        _cipher.reset();
        if (_default) OSSL_PROVIDER_unload(_default);
        if (_legacy) OSSL_PROVIDER_unload(_legacy);
        if (_context) OSSL_LIB_CTX_free(_context);
    }
    LegacyDes(const LegacyDes&) = delete;
    LegacyDes& operator=(const LegacyDes&) = delete;

    const EVP_CIPHER* cipher() const { return _cipher.get(); }

private:
    OSSL_LIB_CTX* _context = nullptr;
    OSSL_PROVIDER* _legacy = nullptr;
    OSSL_PROVIDER* _default = nullptr;
    EvpCipherPtr _cipher;
};

const EVP_CIPHER* des_cbc() {
    // Kept for the life of the process: OpenSSL's own exit clean-up must not race a
    // context we free.
    static const LegacyDes* des = new LegacyDes;
    return des->cipher();
}

}  // namespace

int des_decrypt_cbc(const unsigned char* input, const unsigned char* key, unsigned char* output, int length) {
    if (!BASE_CHECK(input != nullptr) || !BASE_CHECK(key != nullptr) || !BASE_CHECK(output != nullptr)) {
        return 0;
    }
    if (length < 0 || length % 8 != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "des_decrypt_cbc length %d is not whole blocks", length);
        return 0;
    }
    const EVP_CIPHER* cipher = des_cbc();
    if (!cipher) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "des_decrypt_cbc cipher unavailable");
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int tail = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, key) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), output, &written, input, length) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), output + written, &tail) != 1) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "des_decrypt_cbc decryption failed");
        return 0;
    }
    return 1;
}

}  // namespace util
}  // namespace base
