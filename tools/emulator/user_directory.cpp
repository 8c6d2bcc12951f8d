#include "tools/emulator/user_directory.h"

#include <openssl/rand.h>

#include <algorithm>
#include <sstream>

#include "tools/emulator/digest.h"

namespace emulator {
namespace {

// Cookie header "TMUSS=1; STOKEN=2" into name -> value.
std::map<std::string, std::string> parse_cookies(const std::string& header) {
    std::map<std::string, std::string> out;
    std::stringstream ss(header);
    std::string item;
    while (std::getline(ss, item, ';')) {
        auto first = item.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        item = item.substr(first);
        auto eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string value = item.substr(eq + 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        out[item.substr(0, eq)] = value;
    }
    return out;
}

}  // namespace

nlohmann::json UserAccount::login_json() const {
    return {
        {"uk", uk},
        {"cookies", {"TMUSS=" + tmuss, "STOKEN=" + stoken}},
        {"sign_key", base64_encode(rc4(uk, sign_key))},
        {"tmuss", tmuss},
        {"stoken", stoken},
        {"vip_flag", vip_type > 0 ? 1 : 0},
        {"vip_level", vip_level},
        {"mdr", mdr},
    };
}

nlohmann::json UserAccount::to_json() const {
    return {{"uk", uk},           {"name", name},         {"tmuss", tmuss},
            {"stoken", stoken},   {"sign_key", sign_key}, {"vip_type", vip_type},
            {"vip_level", vip_level}, {"quota_total", quota_total}, {"sbox_total", sbox_total},
            {"sbox_used", sbox_used}, {"spaces", spaces},   {"login", login_json()}};
}

void UserDirectory::add_defaults() {
    UserAccount alice;
    alice.uk = "1001";
    alice.name = "alice";
    alice.tmuss = "tmuss-alice-0123456789";
    alice.stoken = "stoken-alice-0123456789";
    alice.sign_key = "sign-key-alice";
    alice.vip_type = 1;
    alice.vip_level = 4;
    alice.spaces = {"2001"};
    UserAccount bob = alice;
    bob.uk = "1002";
    bob.name = "bob";
    bob.tmuss = "tmuss-bob-9876543210";
    bob.stoken = "stoken-bob-9876543210";
    bob.sign_key = "sign-key-bob";
    bob.vip_type = 0;
    bob.vip_level = 0;
    bob.quota_total = 16LL << 30;
    put(alice);
    put(bob);
}

void UserDirectory::put(const UserAccount& user) {
    std::lock_guard<std::mutex> lock(_mutex);
    _users[user.uk] = user;
    if (user.mdr.empty()) {
        unsigned char bytes[16];
        RAND_bytes(bytes, sizeof bytes);
        _users[user.uk].mdr = md5_hex(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
    }
}

std::optional<UserAccount> UserDirectory::by_uk(const std::string& uk) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _users.find(uk);
    if (it == _users.end()) return std::nullopt;
    return it->second;
}

std::optional<UserAccount> UserDirectory::by_cookie_header(const std::string& cookie_header) const {
    auto cookies = parse_cookies(cookie_header);
    std::lock_guard<std::mutex> lock(_mutex);
    auto tmuss = cookies.find("TMUSS");
    auto stoken = cookies.find("STOKEN");
    for (const auto& [uk, user] : _users) {
        if (tmuss != cookies.end() && !user.tmuss.empty() && tmuss->second == user.tmuss) return user;
    }
    for (const auto& [uk, user] : _users) {
        if (stoken != cookies.end() && !user.stoken.empty() && stoken->second == user.stoken) return user;
    }
    return std::nullopt;
}

std::vector<UserAccount> UserDirectory::all() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<UserAccount> out;
    for (const auto& kv : _users) out.push_back(kv.second);
    return out;
}

bool UserDirectory::member_of(const std::string& uk, const std::string& cid) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _users.find(uk);
    if (it == _users.end()) return false;
    return std::find(it->second.spaces.begin(), it->second.spaces.end(), cid) != it->second.spaces.end();
}

void UserDirectory::add_change(const std::string& uk, const std::string& change) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _users.find(uk);
    if (it == _users.end()) return;
    auto& list = it->second.pending_changes;
    if (std::find(list.begin(), list.end(), change) == list.end()) list.push_back(change);
}

std::vector<std::string> UserDirectory::take_changes(const std::string& uk) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _users.find(uk);
    if (it == _users.end()) return {};
    std::vector<std::string> out;
    out.swap(it->second.pending_changes);
    return out;
}

UserAccount UserDirectory::update_from_json(const nlohmann::json& patch) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string uk = patch.at("uk").is_string() ? patch.at("uk").get<std::string>()
                                                 : std::to_string(patch.at("uk").get<long long>());
    UserAccount& user = _users[uk];
    bool fresh = user.uk.empty();
    user.uk = uk;
    if (fresh) {
        user.name = "user" + uk;
        user.tmuss = "tmuss-" + uk;
        user.stoken = "stoken-" + uk;
        user.sign_key = "sign-key-" + uk;
    }
    auto text = [&](const char* key, std::string& field) {
        if (patch.contains(key)) field = patch[key].get<std::string>();
    };
    text("name", user.name);
    text("tmuss", user.tmuss);
    text("stoken", user.stoken);
    text("sign_key", user.sign_key);
    if (patch.contains("vip_type") && patch["vip_type"].get<int>() != user.vip_type) {
        user.pending_changes.push_back("user_vip_status");
    }
    if (patch.contains("vip_type")) user.vip_type = patch["vip_type"].get<int>();
    if (patch.contains("vip_level")) user.vip_level = patch["vip_level"].get<int>();
    if (patch.contains("quota_total")) {
        user.quota_total = patch["quota_total"].get<std::int64_t>();
        user.pending_changes.push_back("user_volume");
    }
    if (patch.contains("sbox_total")) user.sbox_total = patch["sbox_total"].get<std::int64_t>();
    if (patch.contains("sbox_used")) user.sbox_used = patch["sbox_used"].get<std::int64_t>();
    if (patch.contains("spaces")) user.spaces = patch["spaces"].get<std::vector<std::string>>();
    return user;
}

}  // namespace emulator
