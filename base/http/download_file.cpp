#include <cstdio>

#include <boost/filesystem.hpp>

#include "base/http/add_trans_task_cmd.h"
#include "base/internal_log.h"

namespace base {
namespace http {

AddTransTaskDownloadToFileCmd::File::File(const std::string& target)
    : _target(target), _temporary(target + ".downloading") {}

AddTransTaskDownloadToFileCmd::File::~File() {
    if (_stream.is_open()) {
        _stream.close();
    }
}

BrowserCode AddTransTaskDownloadToFileCmd::File::open(std::int64_t offset) {
    boost::system::error_code error;
    if (!boost::filesystem::exists(_temporary, error)) {
        std::ofstream create(_temporary, std::ios::binary | std::ios::out);
        if (!create.is_open()) {
            return 1;
        }
    }
    const std::uint64_t size = boost::filesystem::file_size(_temporary, error);
    if (error) {
        return 1;
    }
    // Only bytes before the offset are kept; a shorter file cannot be resumed there.
    if (static_cast<std::uint64_t>(offset) > size) {
        return 1;
    }
    boost::filesystem::resize_file(_temporary, static_cast<std::uint64_t>(offset), error);
    if (error) {
        return 1;
    }
    _stream.open(_temporary, std::ios::binary | std::ios::in | std::ios::out);
    if (!_stream.is_open()) {
        return 1;
    }
    _stream.seekp(offset);
    return _stream.good() ? 0 : 1;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::restart() {
    if (!_stream.is_open()) {
        return 1;
    }
    _stream.close();
    _stream.open(_temporary, std::ios::binary | std::ios::out | std::ios::trunc);
    return _stream.is_open() ? 0 : 1;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::write(const char* data, std::size_t length) {
    if (!_stream.is_open()) {
        return 1;
    }
    _stream.write(data, static_cast<std::streamsize>(length));
    return _stream.good() ? 0 : 1;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::commit(bool replace) {
    if (_stream.is_open()) {
        _stream.flush();
        const bool good = _stream.good();
        _stream.close();
        if (!good) {
            return 1;
        }
    }
    boost::system::error_code error;
    std::string destination = _target;
    if (!replace && boost::filesystem::exists(destination, error)) {
        const boost::filesystem::path target(_target);
        const std::string stem = (target.parent_path() / target.stem()).string();
        const std::string extension = target.extension().string();
        for (int n = 1; n < 100000 && boost::filesystem::exists(destination, error); ++n) {
            destination = stem + "(" + std::to_string(n) + ")" + extension;
        }
    }
    boost::filesystem::rename(_temporary, destination, error);
    return error ? 1 : 0;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::rollback() {
    if (_stream.is_open()) {
        _stream.close();
    }
    boost::system::error_code error;
    boost::filesystem::remove(_temporary, error);
    return error ? 1 : 0;
}

void AddTransTaskDownloadToFileCmd::File::keep_partial() {
    if (_stream.is_open()) {
        _stream.flush();
        _stream.close();
    }
}

}  // namespace http
}  // namespace base
