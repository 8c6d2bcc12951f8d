#include "halvard/src/halvard_config.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/util/json_bounds.h"
#include "halvard/src/encoding.h"

namespace halvard {
namespace {

std::string required_text(const nlohmann::json& doc, const char* name) {
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_string() || it->get<std::string>().empty()) {
        throw std::runtime_error(std::string("\"") + name + "\" missing or not a text");
    }
    return it->get<std::string>();
}

void exact_hex(const nlohmann::json& doc, const char* name, uint8_t* field, size_t size) {
    const std::string text = required_text(doc, name);
    if (text.size() != size * 2 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::runtime_error(std::string("\"") + name + "\" must be " + std::to_string(size * 2) +
                                 " hexadecimal digits");
    }
    parse_hex_string(text, field, size);
}

}  // namespace

HalvardConfig HalvardConfig::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        HalvardConfig config;
        config._error = "cannot read " + path;
        return config;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return from_text(text.str());
}

HalvardConfig HalvardConfig::from_text(const std::string& json_text) {
    HalvardConfig config;
    try {
        const std::string bounds = base::util::check_json_bounds(json_text);
        if (!bounds.empty()) throw std::runtime_error(bounds);
        const nlohmann::json doc = nlohmann::json::parse(json_text);
        if (!doc.is_object()) throw std::runtime_error("not a JSON object");
        config._host = required_text(doc, "exkey_host");
        if (config._host.find_first_of("/?#@ \t\r\n") != std::string::npos) {
            throw std::runtime_error("\"exkey_host\" must be a host name with an optional port");
        }
        config._ca_file = required_text(doc, "ca_file");
        exact_hex(doc, "fallback_aes_key", config._fallback_aes_key, sizeof config._fallback_aes_key);
        exact_hex(doc, "fallback_ticket", config._fallback_ticket, sizeof config._fallback_ticket);
        exact_hex(doc, "verification_key", config._verification_key, sizeof config._verification_key);
        config._error.clear();
    } catch (const std::exception& e) {
        config._error = std::string("bad configuration: ") + e.what();
    }
    return config;
}

std::string HalvardConfig::endpoint_url() const {
    return "https://" + _host + "/cumbrel/exkey";
}

}  // namespace halvard
