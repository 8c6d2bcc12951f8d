#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace workspace {

using EventPayload = std::map<std::string, std::string>;
using EventHandler = std::function<void(const std::string& name, const EventPayload& payload)>;

// The operations a link with an out-of-process extension offers the kernel.
class IPCBase {
public:
    virtual ~IPCBase() = default;
    virtual int add_observer(const std::string& name, EventHandler handler) = 0;
    virtual int post_event(const std::string& name, const EventPayload& payload) = 0;
    virtual int write_value(const std::string& key, const std::string& value) = 0;
    virtual int read_value(const std::string& key, std::string& out) = 0;
    virtual std::vector<std::string> get_key_supported() = 0;
    virtual std::string get_describe_from_key(const std::string& key) = 0;
    virtual int write_value_with_xml(const std::string& xml) = 0;
};

}  // namespace workspace
