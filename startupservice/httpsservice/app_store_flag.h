#pragma once

namespace service {

// Whether this process runs as the app-store edition. Set once by the entry before any
// other thread exists, read-only afterwards.
class AppStoreFlag {
public:
    static bool& instance() {
        static bool flag = false;
        return flag;
    }
};

}  // namespace service
