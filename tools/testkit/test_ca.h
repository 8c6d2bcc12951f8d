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

}  // namespace testkit
