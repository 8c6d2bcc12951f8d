#pragma once

#include <string>

namespace quayforge {

// The machine cipher behind the encrypt and decrypt exports: sealed under the key file in
// the application cache folder; texts of the older form read with the "encrypt_key" setting.
std::string machine_encrypt(const std::string& plain);
std::string machine_decrypt(const std::string& text);
// Where the machine key lives.
std::string machine_key_file();

}  // namespace quayforge
