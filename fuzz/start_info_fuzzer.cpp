// The kernel's start command line: the input as the command line itself, and as the start
// information the local HTTPS service enciphers into its "StartInfo=" token.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cmd_line_manager.h"
#include "base/util/aes_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fixture key of the shared configuration's form (a braced GUID), not the product's.
    static const std::string key = "{00000000-1111-2222-3333-444444444444}";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string start_info;
    {
        base::CmdLineManager manager(key);
        (void)manager.parse(text, start_info);
    }
    const std::string cipher = base::util::aes_encrypt(text, key, key.substr(19) + key.substr(0, 19));
    base::CmdLineManager manager(key);
    (void)manager.parse("--psn_0|StartInfo=" + cipher + "|--mode=browser", start_info);
    return 0;
}
