#include "base/util/unique_cfg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"
#include "base/util/setting_accessors.h"
#include "base/util/ptree_json.h"

namespace base {
namespace util {

namespace {

constexpr int64_t kValidSeconds = 259200;
constexpr size_t kBlockInput = 220;
constexpr size_t kMaxRsaInput = 225;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// The keys are configuration of the build, shipped in the application defaults; the public
// key is stored URL-encoded because it spans lines.
std::string public_key_pem() {
    std::string pem;
    get_app_setting_value_by_key("application", "unique_cfg_public_key", pem, true);
    return pem;
}

std::string rc4_key() {
    std::string key;
    get_app_setting_value_by_key("application", "unique_cfg_rc4_key", key);
    return key;
}

// "+" or "-" then digits; anything else is 0.
int64_t to_int64(const std::string& text) {
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) return 0;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return 0;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 ? static_cast<int64_t>(value) : 0;
}

std::string digest_of(int64_t begin, int64_t end, const std::string& first, const std::string& second) {
    return md5(std::to_string(static_cast<long long>(begin + end)) + first + second);
}

std::string base64_plain(const unsigned char* data, int len) {
    std::unique_ptr<char[]> text(base64_encode_no_cr(data, len));
    return text ? std::string(text.get()) : std::string();
}

// The session record through the JSON writer, so quotes or backslashes in a field cannot
// change the record's structure.
std::string session_record(int64_t uk, const std::string& tmuss, const std::string& stoken, int32_t vip_flag,
                           int32_t vip_level, const std::string& sign_key) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("uk");
    writer.Int64(uk);
    writer.Key("tmuss");
    writer.String(tmuss.c_str(), static_cast<rapidjson::SizeType>(tmuss.size()));
    writer.Key("stoken");
    writer.String(stoken.c_str(), static_cast<rapidjson::SizeType>(stoken.size()));
    writer.Key("vip_flag");
    writer.Int(vip_flag);
    writer.Key("vip_level");
    writer.Int(vip_level);
    writer.Key("sign_key");
    writer.String(sign_key.c_str(), static_cast<rapidjson::SizeType>(sign_key.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string config_record(int64_t begin, int64_t end, const std::string& key, const std::string& first,
                          const std::string& second) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("cfg_begin_time");
    writer.Int64(begin);
    writer.Key("cfg_end_time");
    writer.Int64(end);
    writer.Key("cfg_key");
    writer.String(key.c_str());
    writer.Key("cfg_encrypted");
    writer.String(first.c_str());
    writer.Key("cfg_encrypted_two");
    writer.String(second.c_str());
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

BrowserCode rsa_encode_cfg(const std::string& in, std::string& out) {
    if (in.size() > kMaxRsaInput) return 1;
    if (in.empty()) {
        out = in;
        return 0;
    }
    const std::string pem = public_key_pem();
    BioPtr bio(pem.empty() ? nullptr : BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: BIO_new_mem_buf failed");
        return 5;
    }
    PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: PEM_read_bio_RSA_PUBKEY failed");
        return 5;
    }
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::string cipher(static_cast<size_t>(EVP_PKEY_get_size(key.get())), '\0');
    size_t length = cipher.size();
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&cipher[0]), &length,
                         reinterpret_cast<const unsigned char*>(in.data()), in.size()) <= 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: RSA_public_encrypt failed %d ",
                     static_cast<int>(in.size()));
        return 5;
    }
    out = base64_plain(reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(length));
    return out.empty() ? 5 : 0;
}

BrowserCode rsa_decode_cfg(const std::string& in, const std::string& private_key_pem, std::string& out) {
    if (private_key_pem.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "rsa_decode_cfg: in_key is empty");
        return 1;
    }
    if (in.empty()) {
        out.clear();
        return 0;
    }
    int decoded_length = 0;
    std::unique_ptr<unsigned char[]> decoded(base64_decode(in.c_str(), static_cast<int>(in.size()), &decoded_length));
    if (!decoded || decoded_length <= 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: base64_decode cfg_encrypted failed");
        return 1;
    }
    BioPtr bio(BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())));
    if (!bio) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: BIO_new_mem_buf failed");
        return 1;
    }
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: PEM_read_bio_RSAPrivateKey failed");
        return 1;
    }
    // A block of any other length than the key's is not one of ours.
    const size_t block = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::string plain(block, '\0');
    size_t length = plain.size();
    if (static_cast<size_t>(decoded_length) != block || !ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &length, decoded.get(), block) <= 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: RSA_private_decrypt failed");
        return 1;
    }
    plain.resize(length);
    out = plain;
    return 0;
}

BrowserCode get_unique_cfg(std::string& out) {
    const auto table = kernel::get_url_table();
    if (!table) return 5;
    const std::string uk = table->get_uk();
    const std::string tmuss = table->get_tmuss();
    const std::string stoken = table->get_stoken();
    const std::string sign_key = table->get_sign_key();
    const int32_t vip_flag = table->get_vip_flag();
    const int32_t vip_level = table->get_vip_level();
    if (sign_key.empty() || tmuss.empty() || stoken.empty()) return 5;

    const std::string record = session_record(to_int64(uk), tmuss, stoken, vip_flag, vip_level, sign_key);
    std::string first;
    std::string second;
    if (record.size() > kBlockInput) {
        if (rsa_encode_cfg(record.substr(0, kBlockInput), first) != 0 || first.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: rsa_encode_cfg part1 failed");
            return 5;
        }
        if (rsa_encode_cfg(record.substr(kBlockInput), second) != 0 || second.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: rsa_encode_cfg part2 failed");
            return 5;
        }
    } else if (rsa_encode_cfg(record, first) != 0 || first.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: rsa_encode_cfg failed");
        return 5;
    }

    const int64_t begin = static_cast<int64_t>(std::time(nullptr));
    const int64_t end = begin + kValidSeconds;
    const std::string cipher_key = rc4_key();
    if (cipher_key.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_unique_cfg: no cipher key");
        return 5;
    }
    const std::string config = config_record(begin, end, digest_of(begin, end, first, second), first, second);
    const std::string enciphered = rc4_crypt(config, cipher_key);
    std::unique_ptr<char[]> text(
        base64_encode(reinterpret_cast<const unsigned char*>(enciphered.data()), static_cast<int>(enciphered.size())));
    if (!text || text[0] == '\0') return 1;
    out = text.get();
    return 0;
}

BrowserCode decrypt_unique_cfg(const std::string& cfg, const std::string& private_key_pem, std::string& out) {
    if (cfg.empty() || private_key_pem.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: empty input");
        return 1;
    }
    int decoded_length = 0;
    std::unique_ptr<unsigned char[]> decoded(base64_decode(cfg.c_str(), static_cast<int>(cfg.size()), &decoded_length));
    if (!decoded || decoded_length <= 0) return 1;
    const std::string plain =
        rc4_crypt(std::string(reinterpret_cast<const char*>(decoded.get()), static_cast<size_t>(decoded_length)),
                  rc4_key());
    if (plain.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: dec failed");
        return 1;
    }
    boost::property_tree::ptree tree;
    if (!read_json_bounded(plain, tree)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: parse JSON failed");
        return 1;
    }
    int64_t begin = 0;
    int64_t end = 0;
    std::string key;
    std::string first;
    std::string second;
    try {
        begin = boost::lexical_cast<int64_t>(tree.get<std::string>("cfg_begin_time"));
        end = boost::lexical_cast<int64_t>(tree.get<std::string>("cfg_end_time"));
        key = tree.get<std::string>("cfg_key");
        first = tree.get<std::string>("cfg_encrypted");
        second = tree.get<std::string>("cfg_encrypted_two");
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: cfg filed need");
        return 1;
    }
    if (begin == 0 || end == 0 || key.empty() || first.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: cfg param invalid");
        return 1;
    }
    if (static_cast<int64_t>(std::time(nullptr)) > end) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: cfg param expired");
        return 14;
    }
    if (digest_of(begin, end, first, second) != key) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: cfg_key verification failed");
        return 14;
    }
    std::string part_one;
    std::string part_two;
    if (rsa_decode_cfg(first, private_key_pem, part_one) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: decrypt cfg_encrypted failed");
        return 1;
    }
    if (rsa_decode_cfg(second, private_key_pem, part_two) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "decrypt_unique_cfg: decrypt cfg_encrypted_two failed");
        return 1;
    }
    out = part_one + part_two;
    return 0;
}

std::string caesar_encrypt(const std::string& text, int shift) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>('a' + (c - 'a' + shift) % 26);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>('A' + (c - 'A' + shift) % 26);
        } else if (c >= '0' && c <= '9') {
            c = static_cast<char>('0' + (c - '0' + shift) % 10);
        }
    }
    return out;
}

std::string caesar_decrypt(const std::string& text, int shift) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>('a' + (c - 'a' - shift + 26) % 26);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>('A' + (c - 'A' - shift + 26) % 26);
        } else if (c >= '0' && c <= '9') {
            c = static_cast<char>('0' + (c - '0' - shift + 10) % 10);
        }
    }
    return out;
}

}  // namespace util
}  // namespace base
