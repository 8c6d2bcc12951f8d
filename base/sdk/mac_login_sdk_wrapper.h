#pragma once

#include <string>

// The previous client's automatic-login library. There is none on this platform: the
// wrapper keeps its four texts and answers nothing.
class MacLoginSdkWrapper {
public:
    MacLoginSdkWrapper(std::string product, std::string key, std::string flag, std::string bundle_id);

    // Leaves both outputs as they are.
    void get_auto_login_info(std::string& first, std::string& second);
    // Empty texts: no automatic login to take over.
    std::string get_auto_login_tmuss();
    std::string get_auto_login_stoken(const std::string& tmuss);
    void logout();

    const std::string& product() const { return _product; }
    const std::string& key() const { return _key; }
    const std::string& flag() const { return _flag; }
    const std::string& bundle_id() const { return _bundle_id; }

private:
    std::string _product;
    std::string _key;
    std::string _flag;
    std::string _bundle_id;
};
