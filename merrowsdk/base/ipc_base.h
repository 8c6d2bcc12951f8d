#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// What the engine's link with the Finder extension offers its publishers.
class IPCBase {
public:
    using Payload = std::map<std::string, std::string>;
    using Observer = std::function<void(const std::string& event, const Payload& payload)>;

    virtual ~IPCBase() = default;
    virtual bool add_observer(const std::string& event, Observer observer) = 0;
    virtual bool post_event(const std::string& event, const Payload& payload) = 0;
    virtual bool write_value(const std::string& key, const std::string& value) = 0;
    virtual bool read_value(const std::string& key, std::string& out) = 0;
    virtual std::vector<std::string> get_key_supported() = 0;
    virtual std::string get_describe_from_key(const std::string& key) = 0;
};
