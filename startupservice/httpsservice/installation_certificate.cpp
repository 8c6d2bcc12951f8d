#include "startupservice/httpsservice/installation_certificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace service {

namespace {


std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Writes to a temporary file created with the final mode, then renames, so the key is
// never readable by others even for a moment.
bool write_file_with_mode(const std::string& path, const std::string& text, mode_t mode) {
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void make_dirs(const std::string& path) {
    for (std::size_t pos = 1; pos != std::string::npos; pos = path.find('/', pos + 1)) {
        ::mkdir(path.substr(0, pos).c_str(), 0700);
        if (pos >= path.size()) break;
    }
    ::mkdir(path.c_str(), 0700);
}

}  // namespace

bool make_service_folder(const std::string& folder) {
    if (folder.empty()) return false;
    make_dirs(folder);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string default_service_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/cumbrel/service";
}

bool generate_installation_certificate(const std::string& cert_file, const std::string& key_file,
                                       long valid_seconds) {
    auto slash = key_file.rfind('/');
    if (slash != std::string::npos && slash > 0) make_dirs(key_file.substr(0, slash));
    slash = cert_file.rfind('/');
    if (slash != std::string::npos && slash > 0) make_dirs(cert_file.substr(0, slash));

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr),
                                                                      EVP_PKEY_CTX_free);
    EVP_PKEY* raw_key = nullptr;
    if (!kctx || EVP_PKEY_keygen_init(kctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(kctx.get(), NID_X9_62_prime256v1) <= 0 ||
        EVP_PKEY_keygen(kctx.get(), &raw_key) <= 0)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw_key, EVP_PKEY_free);

    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!cert) return false;
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    FILE* rnd = std::fopen("/dev/urandom", "rb");
    if (!rnd || std::fread(serial, 1, sizeof serial, rnd) != sizeof serial) {
        if (rnd) std::fclose(rnd);
        return false;
    }
    std::fclose(rnd);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_seconds);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, const_cast<char*>("DNS:localhost,IP:127.0.0.1"));
    if (!san) return false;
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return false;

    std::unique_ptr<BIO, decltype(&BIO_free)> kb(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> cb(BIO_new(BIO_s_mem()), BIO_free);
    if (!PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) return false;
    if (!PEM_write_bio_X509(cb.get(), cert.get())) return false;
    return write_file_with_mode(key_file, bio_text(kb.get()), 0600) &&
           write_file_with_mode(cert_file, bio_text(cb.get()), 0644);
}

bool certificate_matches_key(const std::string& cert_file, const std::string& key_file) {
    FILE* cf = std::fopen(cert_file.c_str(), "r");
    if (!cf) return false;
    X509* cert = PEM_read_X509(cf, nullptr, nullptr, nullptr);
    std::fclose(cf);
    FILE* kf = std::fopen(key_file.c_str(), "r");
    EVP_PKEY* key = kf ? PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr) : nullptr;
    if (kf) std::fclose(kf);
    bool match = cert && key && X509_check_private_key(cert, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    return match;
}

bool ensure_installation_certificate(const std::string& cert_file, const std::string& key_file) {
    struct stat st {};
    if (::stat(cert_file.c_str(), &st) == 0 && ::stat(key_file.c_str(), &st) == 0) {
        // A key others can read is no secret any more: tighten it.
        if (st.st_mode & 077) ::chmod(key_file.c_str(), 0600);
        // Nobody else renews this installation's certificate: a new one replaces it when it
        // is about to end, so a restarted bridge speaks TLS again.
        // A damaged key would keep the bridge from ever starting: it is made anew as well.
        if (!is_certificate_expired(cert_file) && certificate_matches_key(cert_file, key_file)) return true;
    }
    return generate_installation_certificate(cert_file, key_file, 825L * 24 * 3600);
}

bool is_certificate_expired(const std::string& cert_file) {
    FILE* f = std::fopen(cert_file.c_str(), "r");
    if (!f) return true;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!cert) return true;
    std::time_t limit = std::time(nullptr) + 7200;
    int cmp = X509_cmp_time(X509_get0_notAfter(cert), &limit);
    X509_free(cert);
    return cmp <= 0;
}

}  // namespace service
