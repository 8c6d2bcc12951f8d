#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>

namespace halvard {

struct CipherCtxFree { void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); } };
struct PKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct PKeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };
struct EcdsaSigFree { void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); } };

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, EcdsaSigFree>;

// AES-128-CBC fetched once per process; fetching on every encryption costs more than
// encrypting a short text.
const EVP_CIPHER* aes_128_cbc();

}  // namespace halvard
