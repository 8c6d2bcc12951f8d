#pragma once

#include <cstdint>
#include <string>

#include "base/browser_code.h"

namespace base {

// Reads the start command line the host hands over ("|"-separated tokens): the enciphered
// "StartInfo=" token of the local HTTPS service and a "--mode=" token. One object per parse.
class CmdLineManager {
public:
    // The cipher key of the start information comes from the application settings
    // ("application", "start_info_key"), which the local HTTPS service shares.
    CmdLineManager();
    // With the cipher key given (a braced GUID text of 38 characters).
    explicit CmdLineManager(std::string start_info_key);

    // 7 for an empty command line, else 0 whatever the start information held.
    BrowserCode parse(const std::string& cmdline, std::string& start_info);
    // 0 every required key read; 1 nothing deciphered or a key missing or mistyped; 7 empty.
    BrowserCode parse_start_cmdline(const std::string& enciphered, std::string& start_info);

    std::string get_file_path() const { return _plugin_path; }
    std::string get_channel_name() const { return _channel_name; }
    std::string get_quit_event() const { return _quit_event; }
    std::string get_device_addr() const { return _device_addr; }
    std::string get_lirrapemmet_addr() const { return _old_client_device_id; }
    std::string get_lirrapemmet_ver() const { return _old_client_version; }
    std::string get_app_channel() const { return _app_channel; }
    std::int32_t get_plugin_id() const { return _plugin_id; }
    std::int64_t get_uid() const { return _uid; }
    bool get_is_personal() const { return _is_personal; }
    bool get_is_single_quayforge() const { return _single_engine; }
    bool is_open_by_lirrabrowser() const { return _open_by_old_client; }
    bool get_dont_upload_crash() const { return _dont_upload_crash; }
    bool get_clear_user_data() const { return _clear_user_data; }
    std::string get_mode() const { return _mode; }

private:
    std::string start_info_key() const;

    std::string _plugin_path;
    std::string _channel_name;
    std::string _quit_event;
    std::string _device_addr;
    std::string _old_client_device_id;
    std::string _old_client_version;
    std::string _app_channel;
    std::int32_t _plugin_id = -1;
    std::int64_t _uid = 0;
    bool _is_personal = false;
    bool _single_engine = false;
    bool _open_by_old_client = false;
    bool _dont_upload_crash = false;
    bool _clear_user_data = false;
    std::string _mode;

    std::string _key;
    bool _key_given = false;
};

}  // namespace base
