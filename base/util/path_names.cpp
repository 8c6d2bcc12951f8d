#include "base/util/path_names.h"

#include <boost/filesystem/path.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "base/internal_log.h"
#include "base/platform/text_conversion.h"
#include "base/util/string_helpers.h"

namespace base {
namespace util {

namespace {

template <typename Text>
Text after_last(const Text& path, typename Text::value_type separator) {
    const size_t at = path.rfind(separator);
    return at == Text::npos ? path : path.substr(at + 1);
}

template <typename Text>
Text before_last(const Text& path, typename Text::value_type separator) {
    const size_t at = path.rfind(separator);
    return at == Text::npos ? path : path.substr(0, at);
}

std::string type_of_name(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

std::string get_file_name(const std::string& path) {
    return after_last(path, base::platform::get_local_path_seperator());
}

std::wstring get_file_name(const std::wstring& path) {
    return after_last(path, static_cast<wchar_t>(base::platform::get_local_path_seperator()));
}

std::string get_local_parent_path(const std::string& path) {
    return before_last(path, base::platform::get_local_path_seperator());
}

std::wstring get_local_parent_path(const std::wstring& path) {
    return before_last(path, static_cast<wchar_t>(base::platform::get_local_path_seperator()));
}

std::string get_server_file_name(const std::string& path) { return after_last(path, '/'); }

std::string get_parent_path(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return "/";
    }
    try {
        return boost::filesystem::path(path).parent_path().string();
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "util::get_parent_path,path:[%s] exception[%s]", path.c_str(),
                     e.what());
        return "/";
    }
}

std::wstring get_parent_path(const std::wstring& path) {
    if (!BASE_CHECK(!path.empty())) {
        return L"/";
    }
    try {
        const std::string utf8 = base::platform::wstring_to_utf8string(path);
        const std::string parent = boost::filesystem::path(utf8).parent_path().string();
        return boost::locale::conv::utf_to_utf<wchar_t>(parent);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "util::get_parent_path,path:[%s] exception[%s]",
                     base::platform::wstring_to_utf8string(path).c_str(), e.what());
        return L"/";
    }
}

std::string get_server_file_type(const std::string& path) { return type_of_name(get_server_file_name(path)); }

std::string get_local_file_type(const std::string& path) { return type_of_name(get_file_name(path)); }

bool is_child_path(const std::string& parent, const std::string& candidate, char separator) {
    BASE_CHECK(!parent.empty());
    BASE_CHECK(!candidate.empty());
    std::string p = to_lower_utf8(parent);
    std::string c = to_lower_utf8(candidate);
    if (p.empty() || p.back() != separator) p.push_back(separator);
    if (c.empty() || c.back() != separator) c.push_back(separator);
    return p.size() < c.size() && c.compare(0, p.size(), p) == 0;
}

}  // namespace util
}  // namespace base
