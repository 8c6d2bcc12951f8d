// Encryptions of a 1 KiB cookie text per second through halvard_encrypt_cookie (key
// copy, AES-128-CBC, ticket, base64, allocation) against OpenSSL's AES-128-CBC alone on
// the same text: one cipher context per text, as the library makes it. Rounds alternate
// through the shared helper.
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_pair.h"
#include "halvard/halvard.h"

namespace {

const std::string kCookie = [] {
    std::string text;
    while (text.size() < 1024) text += "TMUSS=aGVsbG8gd29ybGQ; STOKEN=0123456789abcdef; SBOXTKN=";
    text.resize(1024);
    return text;
}();

constexpr int kBatch = 20000;

template <typename T>
void keep(T* p) {
    asm volatile("" : : "g"(p) : "memory");
}

bool failed = false;

void halvard_batch() {
    for (int i = 0; i < kBatch; ++i) {
        char* text = halvard_encrypt_cookie(kCookie.c_str());
        if (text == nullptr) {
            failed = true;  // a failed encryption returns at once: its time would flatter the library
            return;
        }
        keep(text);
        halvard_free(text);
    }
}

void openssl_batch(EVP_CIPHER* cipher) {
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {};
    unsigned char out[1024 + 16];
    for (int i = 0; i < kBatch; ++i) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        int tail = 0;
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
        EVP_EncryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char*>(kCookie.data()),
                          static_cast<int>(kCookie.size()));
        EVP_EncryptFinal_ex(ctx, out + len, &tail);
        EVP_CIPHER_CTX_free(ctx);
        keep(out);
    }
}

}  // namespace

int main() {
    // The library must answer before anything is timed.
    char* probe = halvard_encrypt_cookie(kCookie.c_str());
    if (probe == nullptr) {
        std::fprintf(stderr, "halvard_encrypt_cookie returned nothing: is halvard.json beside the library?\n");
        return 1;
    }
    halvard_free(probe);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    bench::Pair("1 KiB cookie text encrypted (target ratio >= 0.70)", "halvard", "OpenSSL CBC")
        .work(kBatch, "texts")
        .run(halvard_batch, [&] { openssl_batch(cipher); });
    EVP_CIPHER_free(cipher);
    if (failed) {
        std::fprintf(stderr, "halvard_encrypt_cookie failed during the run: no ratio\n");
        return 1;
    }
    return 0;
}
