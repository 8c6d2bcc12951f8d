#pragma once

// The bridge's TLS identity. Each installation makes its own key (kept 0600 in the
// user's folder) rather than carrying one in the program: a key shared by every
// copy would let anyone impersonate every user's bridge.

#include <string>

namespace service {

// Folder for the bridge's files: $XDG_CONFIG_HOME/cumbrel/service or ~/.config/cumbrel/service.
std::string default_service_folder();
// Makes the folder and its missing parents (mode 0700); true when it exists afterwards.
bool make_service_folder(const std::string& folder);

// Makes a fresh EC key and a self-signed certificate for localhost/127.0.0.1 valid for
// valid_seconds, writing the key with mode 0600. Answers false on any failure.
bool generate_installation_certificate(const std::string& cert_file, const std::string& key_file,
                                       long valid_seconds);

// True when both files read and the key is the certificate's.
bool certificate_matches_key(const std::string& cert_file, const std::string& key_file);

// Generates the pair when the key or the certificate is missing, about to end, or the two
// do not belong together.
bool ensure_installation_certificate(const std::string& cert_file, const std::string& key_file);

// True when the first certificate in the file cannot be read or ends within two hours.
bool is_certificate_expired(const std::string& cert_file);

}  // namespace service
