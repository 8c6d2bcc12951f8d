#include "base/sdk/mac_login_sdk_wrapper.h"

#include <utility>

MacLoginSdkWrapper::MacLoginSdkWrapper(std::string product, std::string key, std::string flag, std::string bundle_id)
    : _product(std::move(product)), _key(std::move(key)), _flag(std::move(flag)), _bundle_id(std::move(bundle_id)) {}

void MacLoginSdkWrapper::get_auto_login_info(std::string& /*first*/, std::string& /*second*/) {}

std::string MacLoginSdkWrapper::get_auto_login_tmuss() { return std::string(); }

std::string MacLoginSdkWrapper::get_auto_login_stoken(const std::string& /*tmuss*/) { return std::string(); }

void MacLoginSdkWrapper::logout() {}
