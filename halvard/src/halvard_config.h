#pragma once

#include <cstdint>
#include <string>

namespace halvard {

// The deployment's values, read from "halvard.json" beside the library: the host of the
// key-exchange endpoint, the CA bundle, the service's P-256 verification key and the
// fallback key material. A file that is missing or wrong leaves ok() false and error()
// saying why; such a library has no fallback material and no endpoint.
class HalvardConfig {
public:
    static constexpr const char* kFileName = "halvard.json";

    static HalvardConfig load(const std::string& path);
    static HalvardConfig from_text(const std::string& json_text);

    bool ok() const { return _error.empty(); }
    const std::string& error() const { return _error; }

    // "https://" + host + "/cumbrel/exkey"
    std::string endpoint_url() const;
    // As configured: an absolute path, or a name looked up in the library's resources folder.
    const std::string& ca_file() const { return _ca_file; }

    const uint8_t* fallback_aes_key() const { return _fallback_aes_key; }
    const uint8_t* fallback_ticket() const { return _fallback_ticket; }
    const uint8_t* verification_key() const { return _verification_key; }

private:
    std::string _error = "no configuration read";
    std::string _host;
    std::string _ca_file;
    uint8_t _fallback_aes_key[16] = {};
    uint8_t _fallback_ticket[48] = {};
    uint8_t _verification_key[33] = {};
};

}  // namespace halvard
