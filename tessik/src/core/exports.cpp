// The flat exports: each hands over to the library's operation of the same name.
#include <cstring>
#include <exception>

#include <boost/system/system_error.hpp>
#include <libtorrent/error_code.hpp>

#include "tessik/src/core/library.h"
#include "tessik/src/core/log.h"
#include "tessik/src/core/tessik.h"

using tessik::tessik_file_info;
using tessik::tessik_file_priority;
using tessik::tessik_init_param;
using tessik::tessik_torrent_info;

namespace {

// Nothing may leave a C export as an exception: the host would end. A torrent removed by another
// thread between look-up and use leaves an invalid handle behind, which libtorrent reports by
// throwing; that caller simply no longer has a torrent.
template <class Call>
int32_t guarded(const char* name, Call&& call) {
    try {
        return call();
    } catch (const boost::system::system_error& e) {
        TLOG("%s: %s", name, e.what());
        return e.code() == lt::errors::invalid_torrent_handle ? tessik::TESSIK_ERR_NO_TORRENT
                                                              : tessik::TESSIK_ERR_SESSION;
    } catch (const std::exception& e) {
        TLOG("%s: %s", name, e.what());
        return tessik::TESSIK_ERR_SESSION;
    }
}

}  // namespace

extern "C" {

TESSIK_EXPORT int32_t tessik_init(tessik_init_param param) {
    return guarded("tessik_init", [&] { return tessik::init_library(param); });
}
TESSIK_EXPORT int32_t tessik_cleanup(void) {
    return guarded("tessik_cleanup", [&] { return tessik::cleanup_library(); });
}
TESSIK_EXPORT int32_t tessik_get_param(int32_t key, char* buffer, int32_t size) {
    return guarded("tessik_get_param", [&] { return tessik::get_param(key, buffer, size); });
}
TESSIK_EXPORT int32_t tessik_set_param(int32_t key, const char* value) {
    return guarded("tessik_set_param", [&] { return tessik::set_param(key, value); });
}

TESSIK_EXPORT int32_t tessik_add_torrent0(const char* link, char* hash) {
    return guarded("tessik_add_torrent0", [&] { return tessik::add_torrent(link, 0, nullptr, nullptr, hash); });
}
TESSIK_EXPORT int32_t tessik_add_torrent(const char* link, int32_t file_count, const bool* wanted,
                                         const tessik_file_priority* priorities, char* hash) {
    return guarded("tessik_add_torrent", [&] {
        return tessik::add_torrent(link, file_count, wanted, reinterpret_cast<const int32_t*>(priorities), hash);
    });
}
TESSIK_EXPORT int32_t tessik_add_torrent2(const char* link, const char*, int32_t file_count, const bool* wanted,
                                          const tessik_file_priority* priorities, char* hash) {
    return guarded("tessik_add_torrent2", [&] {
        return tessik::add_torrent(link, file_count, wanted, reinterpret_cast<const int32_t*>(priorities), hash);
    });
}
TESSIK_EXPORT int32_t tessik_get_torrents(tessik_torrent_info* infos, int32_t* count) {
    return guarded("tessik_get_torrents", [&] { return tessik::get_torrents(infos, count); });
}
TESSIK_EXPORT int32_t tessik_get_torrent(const char* hash, tessik_torrent_info* info) {
    return guarded("tessik_get_torrent", [&] { return tessik::get_torrent(hash, info); });
}
TESSIK_EXPORT int32_t tessik_start_torrent(const char* hash) {
    return guarded("tessik_start_torrent", [&] { return tessik::start_torrent(hash); });
}
TESSIK_EXPORT int32_t tessik_stop_torrent(const char* hash) {
    return guarded("tessik_stop_torrent", [&] { return tessik::stop_torrent(hash); });
}
TESSIK_EXPORT int32_t tessik_remove_torrent(const char* hash, int32_t with_files) {
    return guarded("tessik_remove_torrent", [&] { return tessik::remove_torrent(hash, with_files); });
}
TESSIK_EXPORT int32_t tessik_get_torrent_files(const char* hash, tessik_file_info* files, int32_t* count) {
    return guarded("tessik_get_torrent_files", [&] { return tessik::get_torrent_files(hash, files, count); });
}
TESSIK_EXPORT int32_t tessik_get_torrent_file(const char* hash, int32_t index, tessik_file_info* file) {
    return guarded("tessik_get_torrent_file", [&] { return tessik::get_torrent_file(hash, index, file); });
}
TESSIK_EXPORT int32_t tessik_want_torrent_file(const char* hash, int32_t index, int32_t wanted) {
    return guarded("tessik_want_torrent_file", [&] { return tessik::want_torrent_file(hash, index, wanted); });
}
TESSIK_EXPORT int32_t tessik_priority_torrent_file(const char* hash, int32_t index, tessik_file_priority priority) {
    // The host may pass any number here: read it as one, never as the enumeration.
    int32_t value = 0;
    std::memcpy(&value, &priority, sizeof value);
    return guarded("tessik_priority_torrent_file", [&] { return tessik::priority_torrent_file(hash, index, value); });
}
TESSIK_EXPORT int32_t tessik_remove_torrent_file(const char* hash, int32_t index) {
    return guarded("tessik_remove_torrent_file", [&] { return tessik::remove_torrent_file(hash, index); });
}
TESSIK_EXPORT void tessik_test_torrent(int32_t start, const char** links, int32_t link_count, int32_t repeat) {
    (void)guarded("tessik_test_torrent", [&] {
        tessik::test_torrent(start, links, link_count, repeat);
        return 0;
    });
}

}  // extern "C"
