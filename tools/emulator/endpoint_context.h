#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/emulator/user_directory.h"
#include "tools/testkit/https_server.h"

namespace emulator {

class ServiceEmulator;
class CloudStore;

// Everything a handler needs for one call: the request, its caller and space, its form fields,
// and the reply shapes of the service.
class EndpointContext {
public:
    // With form_body false the body is never read as form fields (block uploads carry raw bytes).
    EndpointContext(const testkit::HttpRequest& request, ServiceEmulator& emulator, bool form_body = true);

    const testkit::HttpRequest& request;
    ServiceEmulator& emulator;
    std::optional<UserAccount> user;  // set for endpoints that need a login
    std::string cid = "0";            // "0" for the personal space
    std::string space;                // store key of the space the call works in
    std::string request_id;

    CloudStore& store() const;
    // A form field of the body (percent-decoded), else a query value, else "".
    std::string param(const std::string& name) const;
    bool has_param(const std::string& name) const;
    // A form field exactly as sent (for JSON lists whose strings are percent-encoded).
    std::string raw_param(const std::string& name) const;
    std::int64_t int_param(const std::string& name, std::int64_t fallback) const;

    // HTTP 200 with {"errno": error, "request_id": …} and the fields given.
    testkit::HttpResponse reply(int error, nlohmann::json fields = nlohmann::json::object()) const;
    // The storage endpoints' error form: {"error_code", "error_msg", "request_id"} with a status.
    testkit::HttpResponse rest_error(int status, int error_code, const std::string& message) const;
    // HTTP 200 with the fields and the request id.
    testkit::HttpResponse rest_reply(nlohmann::json fields) const;

private:
    void parse_form() const;

    bool _form_body;
    mutable bool _parsed = false;
    mutable std::map<std::string, std::string> _form;
    mutable std::map<std::string, std::string> _raw_form;
};

// Parses a JSON list of strings whose elements are percent-encoded paths.
bool decode_path_list(const std::string& raw, std::vector<std::string>& out);

}  // namespace emulator
