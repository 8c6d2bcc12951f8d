// The stored settings files: the enciphered envelope of each family, and the XML document
// inside it (the input is also read as plain XML, as a deciphered file would be).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/setting/settings_envelope.h"
#include "base/setting/settings_xml.h"

namespace {

void read_document(const std::string& text) {
    using base::setting::SettingsXml;
    boost::property_tree::ptree document;
    try {
        SettingsXml::read(text, document);
    } catch (const std::exception&) {
        return;
    }
    boost::property_tree::ptree again;
    try {
        SettingsXml::read(SettingsXml::write(document), again);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using base::setting::SettingFamily;
    const std::string text(reinterpret_cast<const char*>(data), size);
    read_document(text);
    // The first byte picks the family; the rest is the stored file.
    if (size == 0) return 0;
    const SettingFamily families[] = {SettingFamily::kApplication, SettingFamily::kPersonal, SettingFamily::kDebug};
    std::string plain;
    if (base::setting::SettingsEnvelope::open(text.substr(1), families[data[0] % 3], plain) == 0) read_document(plain);
    return 0;
}
