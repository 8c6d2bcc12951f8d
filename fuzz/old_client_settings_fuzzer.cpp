// The previous client's personal settings file as the import reads it: the input as the
// stored file, and as the UTF-16 XML inside one (enciphered here the way that client wrote
// its files, so the reader's XML and option walk see what the fuzzer makes).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/setting/personal_setting_manager.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"

namespace {

std::string g_file;

void import(base::setting::PersonalSettingManager& manager, const std::string& content) {
    std::ofstream(g_file, std::ios::binary | std::ios::trunc) << content;
    (void)manager.load_lirrabrowser_setting(g_file);
    std::string value;
    (void)manager.get_lirrabrowser_string("GeneralSetting", "folder", value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/cumbrel_fuzz_oldclient_XXXXXX";
    if (::mkdtemp(folder) == nullptr) abort();
    g_file = std::string(folder) + "/setting.dat";
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string key =
        base::util::md5_raw_key(base::util::md5_raw_key(std::string("\x52\x97", 2)));
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    base::setting::PersonalSettingManager manager;
    import(manager, bytes);
    const std::string cipher = base::util::rc4_crypt(bytes, key);
    std::unique_ptr<char[]> text(base::util::base64_encode(reinterpret_cast<const unsigned char*>(cipher.data()),
                                                           static_cast<int>(cipher.size())));
    if (text) import(manager, text.get());
    return 0;
}
