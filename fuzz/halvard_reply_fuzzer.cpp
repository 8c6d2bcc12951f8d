// libhalvard's key-exchange reply from the service, read into a fresh key as the exchange
// does after its request (no signature made here verifies, so what follows it is the
// signature check's refusal).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "halvard/src/key_exchange.h"
#include "halvard/src/key_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A compressed P-256 point of the service's verification key's form (the generator).
    static const std::uint8_t verification_key[33] = {
        0x03, 0x6b, 0x17, 0xd1, 0xf2, 0xe1, 0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6, 0xe5, 0x63, 0xa4, 0x40, 0xf2,
        0x77, 0x03, 0x7d, 0x81, 0x2d, 0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8, 0x98, 0xc2, 0x96};
    halvard::KeyPair key{};
    halvard::x25519_make_key(key.client_public_key, key.client_private_key);
    try {
        halvard::take_reply(std::string(reinterpret_cast<const char*>(data), size), key, verification_key);
    } catch (const std::exception&) {
    }
    return 0;
}
