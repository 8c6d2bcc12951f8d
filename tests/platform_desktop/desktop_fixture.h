#pragma once

#include <string>

#include "base/kernel_services.h"

namespace desktop_test {

// The URL table as far as the desktop layers use it.
class FakeUrlTable : public base::kernel::UrlTableService {
public:
    std::string cache_dir;
    std::string uk = "4711";
    BrowserCode get_personal_cache_dir(std::string& out) override {
        out = cache_dir;
        return 0;
    }
    uint64_t get_uid() override { return 1; }
    int32_t get_vip_flag() override { return 0; }
    int32_t get_vip_level() override { return 0; }
    std::string get_uk() override { return uk; }
    std::string get_tmuss() override { return ""; }
    std::string get_stoken() override { return ""; }
    std::string get_sign_key() override { return ""; }
};

}  // namespace desktop_test
