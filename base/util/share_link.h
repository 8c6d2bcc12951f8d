#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace base {
namespace util {

struct ShareLinkItem {
    std::string surl;
    std::string pwd;
};

// 0 when the text holds a share link (surl set, pwd when a code was found), 1 otherwise.
int extract_sharelink_info(const std::string& text, std::string& surl, std::string& pwd);

// Distinct share links of the text, at most max_count of them; left_num counts the rest.
int extract_multi_sharelink_info(const std::string& text, std::vector<ShareLinkItem>& items, int max_count,
                                 int& left_num);

bool is_aisearch_url(const std::string& url);

std::unordered_map<std::string, std::string> parse_url_params(const std::string& url);

}  // namespace util
}  // namespace base
