#include "base/util/share_link.h"

#include <set>

#include <boost/regex.hpp>

#include "base/internal_log.h"
#include "base/util/role_hosts.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"

namespace base {
namespace util {

namespace {

// The service's share host, the older brand's and the internal test domain's.
const std::string kDefaultDomains = std::string(role_hosts::kShare) + "|" + role_hosts::kOldBrandShare + "|" +
                                    role_hosts::kLabShare;

const char kPathWords[] = "/)(link/[\\s\\S]*/7|s/|c/|share/link|share/init|wap/init|wap/link|zovor|doc/share)+";

// "?pwd=" or the words for extraction code, optional space, ASCII or full-width colon,
// optional space, then four letters or digits. The full-width colon is a multi-byte sequence,
// so it is an alternative rather than a member of a character class.
const boost::regex& code_pattern() {
    static const boost::regex pattern("(\\?pwd=|\xE6\x8F\x90\xE5\x8F\x96\xE7\xA0\x81[\\s]?(?::|\xEF\xBC\x9A)?[\\s]?)([a-zA-Z0-9]{4})",
                                      boost::regex::perl);
    return pattern;
}

const boost::regex& candidate_pattern() {
    static const boost::regex pattern("(https?|ftp|file|zovor)://[^\\s\\r\\n]+", boost::regex::perl);
    return pattern;
}

std::string host_alternatives() {
    std::string domains = kDefaultDomains;
    get_app_setting_value_by_key("application", "sharelink_extend_domains", domains);
    std::string group = "(https?|ftp|file|zovor)://(";
    for (const std::string& domain : split_string(domains, '|')) {
        group += "/|";
        group += domain;
    }
    return group;
}

bool search(const std::string& text, const std::string& expression, boost::smatch& match) {
    try {
        const boost::regex pattern(expression, boost::regex::perl);
        return boost::regex_search(text, match, pattern);
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "extract_sharelink_info pattern error[%s]", error.what());
        return false;
    }
}

}  // namespace

int extract_sharelink_info(const std::string& text, std::string& surl, std::string& pwd) {
    const std::string hosts = host_alternatives();
    boost::smatch match;
    if (search(text, hosts + kPathWords + "(\\?surl=([^&?]+)&pwd=([^&]+))", match)) {
        surl = match[5].str();
        if (surl.empty()) return 1;
        if (surl[0] != '1') surl.insert(surl.begin(), '1');
        pwd = match[6].str();
        return 0;
    }
    if (!search(text, hosts + kPathWords + "([^\\s?#]*)", match)) return 1;
    surl = match[4].str();
    if (surl.empty()) return 1;
    boost::smatch code;
    if (boost::regex_search(text, code, code_pattern())) pwd = code[2].str();
    return 0;
}

int extract_multi_sharelink_info(const std::string& text, std::vector<ShareLinkItem>& items, int max_count,
                                 int& left_num) {
    items.clear();
    left_num = 0;
    if (text.empty()) return 0;
    const size_t limit = max_count < 0 ? 0 : static_cast<size_t>(max_count);
    std::set<std::string> seen;
    boost::sregex_iterator end;
    for (boost::sregex_iterator it(text.begin(), text.end(), candidate_pattern()); it != end; ++it) {
        std::string surl;
        std::string pwd;
        if (extract_sharelink_info(it->str(), surl, pwd) == 1 || surl.empty() || !seen.insert(surl).second) continue;
        if (items.size() >= limit) {
            ++left_num;
        } else {
            items.push_back(ShareLinkItem{surl, pwd});
        }
    }
    if (items.size() == 1 && items[0].pwd.empty()) {
        std::string surl;
        std::string pwd;
        if (extract_sharelink_info(text, surl, pwd) == 0 && surl == items[0].surl && !pwd.empty()) items[0].pwd = pwd;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "extract_multi_sharelink_info count=%d left_num=%d",
                 static_cast<int>(items.size()), left_num);
    return 0;
}

bool is_aisearch_url(const std::string& url) { return url.find("from=push_ai_search_page") != std::string::npos; }

std::unordered_map<std::string, std::string> parse_url_params(const std::string& url) {
    std::unordered_map<std::string, std::string> params;
    const size_t question = url.find('?');
    if (question == std::string::npos) return params;
    const std::string query = url.substr(question + 1);
    size_t start = 0;
    while (start < query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string piece = query.substr(start, amp - start);
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            params[piece] = std::string();
        } else {
            params[piece.substr(0, equals)] = piece.substr(equals + 1);
        }
        start = amp + 1;
    }
    return params;
}

}  // namespace util
}  // namespace base
