#include "tools/emulator/endpoint_context.h"

#include "tools/emulator/service_emulator.h"

namespace emulator {

EndpointContext::EndpointContext(const testkit::HttpRequest& req, ServiceEmulator& emu, bool form_body)
    : request(req), emulator(emu), _form_body(form_body) {
    request_id = std::to_string(emu.next_request_id());
}

void EndpointContext::parse_form() const {
    if (_parsed) return;
    _parsed = true;
    if (!_form_body || request.header("content-type").find("multipart/") != std::string::npos) return;
    const std::string& body = request.body;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(pos, end - pos);
        std::size_t eq = pair.find('=');
        std::string key = pair.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        if (!key.empty()) {
            _raw_form[key] = value;
            _form[key] = testkit::url_decode(value);
        }
        pos = end + 1;
    }
}

CloudStore& EndpointContext::store() const { return emulator.store(); }

std::string EndpointContext::param(const std::string& name) const {
    parse_form();
    auto it = _form.find(name);
    if (it != _form.end()) return it->second;
    return request.query_value(name);
}

bool EndpointContext::has_param(const std::string& name) const {
    parse_form();
    return _form.count(name) || request.query.count(name);
}

std::string EndpointContext::raw_param(const std::string& name) const {
    parse_form();
    auto it = _raw_form.find(name);
    return it == _raw_form.end() ? std::string() : it->second;
}

std::int64_t EndpointContext::int_param(const std::string& name, std::int64_t fallback) const {
    std::string v = param(name);
    if (v.empty()) return fallback;
    try {
        std::size_t used = 0;
        long long n = std::stoll(v, &used);
        return used == v.size() ? n : fallback;
    } catch (...) {
        return fallback;
    }
}

testkit::HttpResponse EndpointContext::reply(int error, nlohmann::json fields) const {
    fields["errno"] = error;
    fields["request_id"] = std::stoll(request_id);
    return testkit::HttpResponse::json(200, fields.dump());
}

testkit::HttpResponse EndpointContext::rest_error(int status, int error_code, const std::string& message) const {
    nlohmann::json j = {{"error_code", error_code}, {"error_msg", message}, {"request_id", std::stoll(request_id)}};
    return testkit::HttpResponse::json(status, j.dump());
}

testkit::HttpResponse EndpointContext::rest_reply(nlohmann::json fields) const {
    fields["request_id"] = std::stoll(request_id);
    return testkit::HttpResponse::json(200, fields.dump());
}

bool decode_path_list(const std::string& raw, std::vector<std::string>& out) {
    out.clear();
    auto j = nlohmann::json::parse(raw, nullptr, false);
    if (!j.is_array()) return false;
    for (const auto& item : j) {
        if (!item.is_string()) return false;
        out.push_back(testkit::url_decode(item.get<std::string>(), false));
    }
    return true;
}

}  // namespace emulator
