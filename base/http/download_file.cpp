#include <cstdio>

#include <boost/filesystem.hpp>

#include "base/http/add_trans_task_cmd.h"
#include "base/internal_log.h"

namespace base {
namespace http {

namespace {
constexpr std::size_t kGatherBytes = 1024 * 1024;
}  // namespace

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
    _pending.clear();
    _stream.close();
    _stream.open(_temporary, std::ios::binary | std::ios::out | std::ios::trunc);
    return _stream.is_open() ? 0 : 1;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::write(const char* data, std::size_t length) {
    if (!_stream.is_open()) {
        return 1;
    }
    if (_pending.size() + length > kGatherBytes && flush() != 0) {
        return 1;
    }
    if (length >= kGatherBytes) {
        _stream.write(data, static_cast<std::streamsize>(length));
        return _stream.good() ? 0 : 1;
    }
    if (_pending.capacity() < kGatherBytes) {
        _pending.reserve(kGatherBytes);
    }
    _pending.insert(_pending.end(), data, data + length);
    return 0;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::flush() {
    if (!_stream.is_open()) {
        return _pending.empty() ? 0 : 1;
    }
    if (!_pending.empty()) {
        _stream.write(_pending.data(), static_cast<std::streamsize>(_pending.size()));
        _pending.clear();
    }
    return _stream.good() ? 0 : 1;
}

BrowserCode AddTransTaskDownloadToFileCmd::File::commit(bool replace) {
    if (_stream.is_open()) {
        flush();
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
    _pending.clear();
    if (_stream.is_open()) {
        _stream.close();
    }
    boost::system::error_code error;
    boost::filesystem::remove(_temporary, error);
    return error ? 1 : 0;
}

void AddTransTaskDownloadToFileCmd::File::keep_partial() {
    if (_stream.is_open()) {
        flush();
        _stream.flush();
        _stream.close();
    }
}

}  // namespace http
}  // namespace base
