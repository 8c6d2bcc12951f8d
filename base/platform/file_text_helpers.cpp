#include "base/platform/file_text_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "base/internal_log.h"
#include "base/platform/text_conversion.h"

namespace base {
namespace platform {

int sleep(int milliseconds) {
    timespec span{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    return ::nanosleep(&span, nullptr);
}

void memory_copy(void* destination, std::uint32_t destination_size, const void* source, std::uint32_t length) {
    std::memcpy(destination, source, std::min(destination_size, length));
}

std::int64_t get_now_microseconds_time() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

void get_current_time_breakdown(int& hour, int& minute) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    hour = local.tm_hour;
    minute = local.tm_min;
}

std::int64_t get_file_ctime(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return 0;
    }
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) != 0) {
        return -1;
    }
    return (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_ctime.tv_sec;
}

void get_file_hidden_path(const std::string& path, std::string& hidden) {
    const std::size_t slash = path.find_last_of('/');
    hidden = slash == std::string::npos ? path : path.substr(0, slash + 1) + "." + path.substr(slash + 1);
}

void set_file_hidden(const std::string& path) {
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "set_file_hidden %s", path.c_str());
}

bool is_file_hidden(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return !name.empty() && name[0] == '.';
}

bool set_file_attribute(const std::string& path, const std::string& name, const std::string& value) {
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), XATTR_CREATE) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_file_attribute exception[%s]", std::strerror(errno));
        return false;
    }
    return true;
}

bool is_local_file_exists(const std::string& path) {
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, error));
    if (error && error != std::errc::no_such_file_or_directory) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "is_local_file_exists exception[%s][%s]", path.c_str(),
                     error.message().c_str());
        return false;
    }
    return exists;
}

bool create_directory(const std::string& path) {
    std::error_code error;
    return create_directory(path, error);
}

bool create_directory(const std::string& path, std::error_code& error) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        error.clear();
        return true;
    }
    error = std::error_code(errno, std::generic_category());
    if (errno != EEXIST) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "create_directory exception[%s][%s]", path.c_str(),
                     error.message().c_str());
    }
    return false;
}

int str_nocase_compare(const char* left, const char* right, std::size_t count) {
    return ::strncasecmp(left, right, count);
}

std::wstring utf8string_to_wstring(const char* text, std::size_t length) {
    std::wstring out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            throw std::range_error("invalid UTF-8 lead byte");
        }
        if (extra != 0 && i + extra >= length) {
            throw std::range_error("truncated UTF-8 sequence");
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                throw std::range_error("invalid UTF-8 continuation byte");
            }
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            throw std::range_error("invalid UTF-8 code point");
        }
        out.push_back(static_cast<wchar_t>(code));
        i += extra + 1;
    }
    return out;
}

std::wstring utf8string_to_wstring(const std::string& text) {
    return utf8string_to_wstring(text.data(), text.size());
}

std::string wstring_to_utf8string(const wchar_t* text, std::size_t length) {
    return wstring_to_utf8string(std::wstring(text, length));
}

std::int64_t change_to_big_end(std::int64_t value) {
    return static_cast<std::int64_t>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
}

int convert_domain_to_ip(const std::string& host, std::string& address) {
    if (!BASE_CHECK(!host.empty())) {
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    if (!BASE_CHECK(::getaddrinfo(host.c_str(), nullptr, &hints, &results) == 0 && results != nullptr)) {
        return -1;
    }
    int answer = 0;
    for (const addrinfo* item = results; item != nullptr; item = item->ai_next) {
        if (item->ai_family != AF_INET && item->ai_family != AF_INET6) {
            continue;
        }
        if (!BASE_CHECK(item->ai_addr != nullptr)) {
            answer = -1;
            break;
        }
        char text[128] = {0};
        const void* raw = item->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(item->ai_addr)->sin6_addr);
        if (::inet_ntop(item->ai_family, raw, text, sizeof(text)) != nullptr) {
            address = text;
        }
        if (item->ai_family == AF_INET6) {
            break;
        }
    }
    ::freeaddrinfo(results);
    return answer;
}

void fd_zero(fd_set* set) {
    if (set != nullptr) {
        FD_ZERO(set);
    }
}

bool fd_is_set(const fd_set* set) {
    if (set == nullptr) {
        return false;
    }
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        if (FD_ISSET(fd, set)) {
            return true;
        }
    }
    return false;
}

void exit_process() {
    std::exit(0);
}

}  // namespace platform
}  // namespace base
