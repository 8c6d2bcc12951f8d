// libtessik's saved torrents as the next start finds them: the input up to its first NUL is
// a torrent's ".state" text, the rest its ".resume" data; the store reads them back and the
// resume data goes to libtorrent's reader as the engine hands it over.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/read_resume_data.hpp>

#include "tessik/src/core/torrent_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        static char made[] = "/tmp/cumbrel_fuzz_resume_XXXXXX";
        if (::mkdtemp(made) == nullptr) abort();
        std::atexit([] { std::filesystem::remove_all(made); });
        return std::string(made);
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string stem = folder + "/" + std::string(40, 'a');
    std::ofstream(stem + ".state", std::ios::binary | std::ios::trunc) << bytes.substr(0, split);
    std::ofstream(stem + ".resume", std::ios::binary | std::ios::trunc)
        << (split == std::string::npos ? std::string() : bytes.substr(split + 1));
    tessik::TorrentStore store(folder);
    for (const auto& saved : store.load_all()) {
        lt::error_code ec;
        (void)lt::read_resume_data(saved.resume, ec);
    }
    return 0;
}
