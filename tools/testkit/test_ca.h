#pragma once

#include <string>

namespace testkit {

// A throw-away certificate authority and a server certificate it signed for
// "localhost" and 127.0.0.1, written as PEM files into a folder.
struct TestCertificates {
    std::string ca_cert;      // CA certificate (the "cacert.pem" tests install)
    std::string ca_key;
    std::string server_cert;  // leaf certificate followed by nothing else
    std::string server_key;
};

// Generates a fresh set (EC P-256 keys, valid from an hour ago for ten days).
TestCertificates make_test_certificates(const std::string& folder);

// Adds the CA certificate file to the "cacert.pem" of a resource folder that every test
// program of the build shares: appended under a lock and replaced whole, never put in place
// of the others (the file keeps its first block and the 48 latest).
void trust_ca(const std::string& resource_folder, const std::string& ca_cert_file);

}  // namespace testkit
