#include "tools/emulator/service_settings.h"

#include <stdexcept>

#include "base/util/role_hosts.h"

namespace emulator {

ServiceSettings::ServiceSettings() {
    namespace hosts = base::util::role_hosts;
    for (const char* host : {"localhost", hosts::kWeb, hosts::kFiles, hosts::kData, hosts::kAccount}) {
        _dns_hosts[host] = DnsHost{};
    }
    _config_types["application"] = ConfigType{1, {{"ver", "1"}}};
    _config_types["system_limit"] = ConfigType{1, {{"ver", "1"}}};
}

bool ServiceSettings::require_signature() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _require_signature;
}

std::int64_t ServiceSettings::time_tolerance() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _time_tolerance;
}

int ServiceSettings::diff_page_size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _diff_page_size;
}

std::string ServiceSettings::dns_account_id() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _dns_account_id;
}

std::string ServiceSettings::dns_account_secret() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _dns_account_secret;
}

std::map<std::string, ServiceSettings::DnsHost> ServiceSettings::dns_hosts() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _dns_hosts;
}

std::map<std::string, ServiceSettings::ConfigType> ServiceSettings::config_types() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _config_types;
}

void ServiceSettings::update(const nlohmann::json& patch) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.key() == "require_signature") _require_signature = it->get<bool>();
        else if (it.key() == "time_tolerance") _time_tolerance = it->get<std::int64_t>();
        else if (it.key() == "diff_page_size") _diff_page_size = std::max(1, it->get<int>());
        else if (it.key() == "dns_account_id") _dns_account_id = it->get<std::string>();
        else if (it.key() == "dns_account_secret") _dns_account_secret = it->get<std::string>();
        else throw std::invalid_argument("unknown setting " + it.key());
    }
}

void ServiceSettings::set_dns_host(const std::string& host, const DnsHost& entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    _dns_hosts[host] = entry;
}

void ServiceSettings::remove_dns_host(const std::string& host) {
    std::lock_guard<std::mutex> lock(_mutex);
    _dns_hosts.erase(host);
}

void ServiceSettings::set_config_type(const std::string& name, int version,
                                      const std::map<std::string, nlohmann::json>& values) {
    std::lock_guard<std::mutex> lock(_mutex);
    ConfigType& type = _config_types[name];
    type.version = version;
    for (const auto& kv : values) type.values[kv.first] = kv.second;
    type.values["ver"] = std::to_string(version);
}

nlohmann::json ServiceSettings::to_json() const {
    std::lock_guard<std::mutex> lock(_mutex);
    nlohmann::json dns = nlohmann::json::object();
    for (const auto& [host, e] : _dns_hosts) dns[host] = {{"ipv4", e.ipv4}, {"ipv6", e.ipv6}, {"ttl", e.ttl}};
    nlohmann::json cfg = nlohmann::json::object();
    for (const auto& [name, t] : _config_types) cfg[name] = {{"version", t.version}, {"values", t.values}};
    return {{"require_signature", _require_signature},
            {"time_tolerance", _time_tolerance},
            {"diff_page_size", _diff_page_size},
            {"dns_account_id", _dns_account_id},
            {"dns_account_secret", _dns_account_secret},
            {"dns_hosts", dns},
            {"config_types", cfg}};
}

}  // namespace emulator
