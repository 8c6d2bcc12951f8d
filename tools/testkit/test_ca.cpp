#include "tools/testkit/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <memory>
#include <stdexcept>

namespace testkit {
namespace {

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

PKeyPtr make_key() {
    PKeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca) {
    X509Ptr cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Cumbrel Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) {
        throw std::runtime_error("certificate signing failed");
    }
    return cert;
}

void write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    if (!ok) throw std::runtime_error("PEM write failed for " + path);
}

}  // namespace

TestCertificates make_test_certificates(const std::string& folder) {
    PKeyPtr ca_key = make_key();
    X509Ptr ca = make_cert(ca_key.get(), "Cumbrel Test CA", nullptr, nullptr, 1, true);
    PKeyPtr server_key = make_key();
    X509Ptr server = make_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), 2, false);
    TestCertificates out{folder + "/ca.pem", folder + "/ca.key", folder + "/server.pem", folder + "/server.key"};
    write_pem(out.ca_cert, ca.get(), nullptr);
    write_pem(out.ca_key, nullptr, ca_key.get());
    write_pem(out.server_cert, server.get(), nullptr);
    write_pem(out.server_key, nullptr, server_key.get());
    return out;
}

void trust_ca(const std::string& resource_folder, const std::string& ca_cert_file) {
    namespace fs = std::filesystem;
    std::string folder = fs::absolute(resource_folder).string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    fs::create_directories(folder + "test_ca");
    const int lock = ::open((folder + "test_ca/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0) throw std::runtime_error("cannot lock " + folder);
    ::flock(lock, LOCK_EX);
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    const std::string end = "-----END CERTIFICATE-----\n";
    std::vector<std::string> blocks;
    const std::string old = fs::exists(folder + "cacert.pem") ? read(folder + "cacert.pem") : "";
    for (std::size_t at = 0, stop; (stop = old.find(end, at)) != std::string::npos; at = stop + end.size()) {
        blocks.push_back(old.substr(at, stop + end.size() - at));
    }
    while (blocks.size() > 48) blocks.erase(blocks.begin() + 1);
    std::string text;
    for (const auto& b : blocks) text += b;
    text += read(ca_cert_file);
    const std::string temporary = folder + "cacert.pem." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(temporary, folder + "cacert.pem");
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

}  // namespace testkit
