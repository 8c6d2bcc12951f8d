#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

// One account of the emulated service.
struct UserAccount {
    std::string uk;                 // numeric user key, as text
    std::string name;
    std::string tmuss;              // login token, sent as the "TMUSS" cookie
    std::string stoken;             // storage token, sent as the "STOKEN" cookie
    std::string sign_key;           // plain sign key; clients get it enciphered with the user key
    std::string mdr;                // the account's own random upload key, handed out at login
    int vip_type = 0;               // 0 none, 1 VIP, 2 SVIP
    int vip_level = 0;
    std::int64_t quota_total = 2LL << 40;
    std::int64_t sbox_total = 0;
    std::int64_t sbox_used = 0;
    std::vector<std::string> spaces;  // enterprise space ids the user belongs to
    std::vector<std::string> pending_changes;  // membership change names not yet reported

    // The login text a client host hands to the kernel for this account.
    nlohmann::json login_json() const;
    nlohmann::json to_json() const;
};

// The accounts and enterprise spaces the emulator knows. Thread-safe.
class UserDirectory {
public:
    // Two accounts (1001 "alice", 1002 "bob") sharing the enterprise space "2001".
    void add_defaults();
    void put(const UserAccount& user);
    std::optional<UserAccount> by_uk(const std::string& uk) const;
    // The account whose TMUSS or STOKEN cookie appears in a Cookie header.
    std::optional<UserAccount> by_cookie_header(const std::string& cookie_header) const;
    std::vector<UserAccount> all() const;
    bool member_of(const std::string& uk, const std::string& cid) const;
    void add_change(const std::string& uk, const std::string& change);
    std::vector<std::string> take_changes(const std::string& uk);
    // Applies a JSON patch of account fields (the admin interface); creates the account.
    UserAccount update_from_json(const nlohmann::json& patch);

private:
    mutable std::mutex _mutex;
    std::map<std::string, UserAccount> _users;
};

}  // namespace emulator
