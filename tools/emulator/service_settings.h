#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

// Behaviour switches and served data that tests may change while the emulator runs. Thread-safe.
class ServiceSettings {
public:
    struct DnsHost {
        std::vector<std::string> ipv4{"127.0.0.1"};
        std::vector<std::string> ipv6{"::1"};
        int ttl = 300;
    };
    struct ConfigType {
        int version = 0;
        std::map<std::string, nlohmann::json> values;
    };

    ServiceSettings();

    // Requests with a common query must carry "rand" and "time" (otherwise only checked when sent).
    bool require_signature() const;
    // How far "time" of a signed query may be from the emulator's clock, in seconds.
    std::int64_t time_tolerance() const;
    int diff_page_size() const;
    std::string dns_account_id() const;
    std::string dns_account_secret() const;
    std::map<std::string, DnsHost> dns_hosts() const;
    std::map<std::string, ConfigType> config_types() const;

    // Applies {"require_signature", "time_tolerance", "diff_page_size", "dns_account_id",
    // "dns_account_secret"}; unknown keys throw.
    void update(const nlohmann::json& patch);
    void set_dns_host(const std::string& host, const DnsHost& entry);
    void remove_dns_host(const std::string& host);
    // Replaces a configuration type's version and merges its values.
    void set_config_type(const std::string& name, int version, const std::map<std::string, nlohmann::json>& values);
    nlohmann::json to_json() const;

private:
    mutable std::mutex _mutex;
    bool _require_signature = false;
    std::int64_t _time_tolerance = 600;
    int _diff_page_size = 1000;
    std::string _dns_account_id = "100000";
    std::string _dns_account_secret = "EmulatorDnsSecret001";
    std::map<std::string, DnsHost> _dns_hosts;
    std::map<std::string, ConfigType> _config_types;
};

}  // namespace emulator
