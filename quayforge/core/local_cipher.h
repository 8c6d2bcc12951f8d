#pragma once

#include <string>

namespace quayforge {

// Enciphers the host's short secrets (stored login tokens among them) for this machine.
// New texts are AES-256-GCM with a fresh random nonce per value, under a random key kept in
// a file of its own (mode 0600), never in the settings file that holds the texts. Texts of
// the older form (AES-256-CFB under the "encrypt_key" setting) are still read.
// Any thread: the key file is created once with an exclusive link, so concurrent first
// calls agree on one key.
class LocalCipher {
public:
    explicit LocalCipher(std::string key_file);

    // Base64 of the sealed bytes; empty for an empty text or when no key can be had.
    std::string seal(const std::string& plain) const;
    // The plain text of a sealed text.
    // Empty when the text is not base64, fails its check or cannot be deciphered.
    std::string open(const std::string& text) const;

    // The older form: the first 32 bytes of the key text as key, the IV from the key text
    // turned around its middle. Key texts shorter than 32 bytes are repeated to length.
    static std::string legacy_open(const std::string& text, const std::string& key_text);
    static std::string legacy_seal(const std::string& plain, const std::string& key_text);

    // The text is of the sealed form (whether or not it passes its check).
    static bool is_sealed_form(const std::string& text);
    // Only the base64 alphabet, "=" padding and line breaks.
    static bool is_base64_text(const std::string& text);

    const std::string& key_file() const { return _key_file; }

private:
    bool read_key(std::string& key) const;
    bool load_or_create_key(std::string& key) const;

    std::string _key_file;
};

}  // namespace quayforge
