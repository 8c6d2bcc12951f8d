// Share-link extraction from pasted text (one link, and a bounded list of them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/util/share_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string surl, pwd;
    (void)base::util::extract_sharelink_info(text, surl, pwd);
    std::vector<base::util::ShareLinkItem> items;
    int left = 0;
    const int max_count = 8;
    (void)base::util::extract_multi_sharelink_info(text, items, max_count, left);
    if (items.size() > static_cast<std::size_t>(max_count)) abort();
    return 0;
}
