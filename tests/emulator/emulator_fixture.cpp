#include "tests/emulator/emulator_fixture.h"

#include <chrono>

#include "tools/emulator/digest.h"

std::string kernel_encode(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

void EmulatorTest::SetUp() {
    service.start();
    client.ca_file = service.certificates().ca_cert;
    auto login = service.users().by_uk(uk)->login_json();
    tmuss = login["tmuss"].get<std::string>();
    std::string enciphered;
    ASSERT_TRUE(emulator::base64_decode(login["sign_key"].get<std::string>(), enciphered));
    sign_key = emulator::rc4(uk, enciphered);
    std::string cookie;
    for (const auto& c : login["cookies"]) cookie += (cookie.empty() ? "" : "; ") + c.get<std::string>();
    client.cookie = cookie;
}

std::string EmulatorTest::common_query(bool sign, std::int64_t time_shift) const {
    std::string q = "clienttype=21&channel=" + kernel_encode("test channel") + "&version=4.38.0&devuid=" +
                    kernel_encode(devuid) + "&cuid=abc&devarch=arm64";
    if (sign) {
        std::string t = std::to_string(emulator::now_seconds() + time_shift);
        std::string rand = emulator::sha1_hex(emulator::sha1_hex(tmuss) + uk + sign_key + t + devuid);
        q += "&rand=" + rand + "&time=" + t;
    }
    return q + "&vip=1&logid=" + kernel_encode("bG9naWQ=");
}

std::string EmulatorTest::url(const std::string& path_and_query, bool sign) const {
    std::string sep = path_and_query.find('?') == std::string::npos ? "?" : "&";
    return service.root() + path_and_query + sep + common_query(sign);
}

nlohmann::json EmulatorTest::post(const std::string& path_and_query, const std::string& body, long* status) {
    auto r = client.post(url(path_and_query), body);
    if (status) *status = r.status;
    return nlohmann::json::parse(r.body, nullptr, false);
}

nlohmann::json EmulatorTest::get(const std::string& path_and_query, long* status) {
    auto r = client.get(url(path_and_query));
    if (status) *status = r.status;
    return nlohmann::json::parse(r.body, nullptr, false);
}

nlohmann::json EmulatorTest::admin(const std::string& method, const std::string& path, const nlohmann::json& body) {
    testkit::HttpFetch a;
    a.ca_file = service.certificates().ca_cert;
    auto r = a.request(method, service.root() + "__admin/" + path, body.is_null() ? "" : body.dump());
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status != 200 || !j.is_object() || !j.value("ok", false)) {
        throw std::runtime_error("admin " + path + " failed: " + r.body);
    }
    return j;
}

void EmulatorTest::put(const std::string& path, const std::string& content) {
    ASSERT_EQ(service.put_file(uk, "0", path, content), 0) << path;
}

void EmulatorTest::mkdir(const std::string& path) {
    emulator::FileEntry out;
    ASSERT_EQ(service.store().create_dir("u" + uk, path, emulator::Conflict::skip, out), 0) << path;
}
