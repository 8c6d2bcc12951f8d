#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

namespace base {
namespace http {

// Decodes a whole gzip stream (concatenated members included) held in memory into one
// growing buffer; input that is not gzip is copied as it is. After Init, `failed` tells
// whether the stream went bad part-way (a corrupt block, a CRC mismatch, a bad header, a
// truncated member); the bytes decoded before the fault are kept in the output.
template <int N>
class CGZIP2AT {
public:
    CGZIP2AT(const unsigned char* input, std::int32_t length) : _input(input), _input_length(length) {}
    ~CGZIP2AT() {
        if (psz != m_buffer) {
            std::free(psz);
        }
        delete[] _window;
    }
    CGZIP2AT(const CGZIP2AT&) = delete;
    CGZIP2AT& operator=(const CGZIP2AT&) = delete;

    void Init() {
        if (_input == nullptr || _input_length <= 0) {
            return;
        }
        std::memset(m_buffer, 0, sizeof(m_buffer));
        psz = m_buffer;
        _capacity = N;
        _crc = crc32(0L, Z_NULL, 0);
        _window = new (std::nothrow) unsigned char[kWindow];
        std::memset(&_stream, 0, sizeof(_stream));
        if (_window == nullptr || inflateInit2(&_stream, -MAX_WBITS) != Z_OK) {
            delete[] _window;
            _window = nullptr;
            failed = true;
            return;
        }
        _stream.next_in = _window;
        _stream.avail_in = 0;
        check_header();
        unsigned char chunk[kWindow];
        for (;;) {
            const int n = gzread(chunk, kWindow);
            if (n <= 0) {
                break;
            }
            if (!append(chunk, n)) {
                failed = true;
                break;
            }
        }
        if (_z_err == Z_DATA_ERROR || _z_err == Z_ERRNO) {
            failed = true;
        }
        if (!_transparent && _z_err != Z_STREAM_END) {
            // The stream stopped before the end of its last member.
            failed = true;
        }
        inflateEnd(&_stream);
        delete[] _window;
        _window = nullptr;
    }

    unsigned char* psz = nullptr;
    std::int32_t Length = 0;
    bool failed = false;

private:
    static constexpr int kWindow = 4096;

    bool append(const unsigned char* data, int n) {
        const std::int64_t needed = static_cast<std::int64_t>(Length) + n;
        if (needed + 1 > _capacity) {
            // Geometric growth: every byte is copied a bounded number of times.
            std::int64_t grown = std::max<std::int64_t>(_capacity, N);
            while (grown < needed + 1) {
                grown *= 2;
            }
            if (grown > 0x7FFFFFFF) {
                return false;
            }
            unsigned char* bigger = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(grown) + 1));
            if (bigger == nullptr) {
                return false;
            }
            std::memcpy(bigger, psz, static_cast<std::size_t>(Length));
            if (psz != m_buffer) {
                std::free(psz);
            }
            psz = bigger;
            _capacity = static_cast<std::int32_t>(grown);
        }
        std::memcpy(psz + Length, data, static_cast<std::size_t>(n));
        Length += n;
        psz[Length] = 0;
        return true;
    }

    int get_byte() {
        if (_eof) {
            return EOF;
        }
        if (_stream.avail_in == 0) {
            refill();
            if (_stream.avail_in == 0) {
                _eof = true;
                return EOF;
            }
        }
        _stream.avail_in--;
        return *(_stream.next_in)++;
    }

    void refill() {
        const std::int32_t left = _input_length - _position;
        if (left <= 0) {
            _eof = true;
            return;
        }
        const std::int32_t n = std::min<std::int32_t>(left, kWindow);
        std::memcpy(_window, _input + _position, static_cast<std::size_t>(n));
        _position += n;
        _stream.avail_in = static_cast<uInt>(n);
        _stream.next_in = _window;
    }

    std::uint32_t getLong(bool& ok) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = get_byte();
            if (c == EOF) {
                ok = false;
                _z_err = Z_DATA_ERROR;
                return 0;
            }
            value |= static_cast<std::uint32_t>(c) << (8 * i);
        }
        ok = true;
        return value;
    }

    void check_header() {
        const int first = get_byte();
        if (first != 0x1f) {
            put_back(first, EOF);
            return;
        }
        const int second = get_byte();
        if (second != 0x8b) {
            put_back(first, second);
            return;
        }
        const int method = get_byte();
        const int flags = get_byte();
        if (method != Z_DEFLATED || flags == EOF || (flags & 0xE0) != 0) {
            _z_err = Z_DATA_ERROR;
            return;
        }
        for (int i = 0; i < 6; ++i) {
            get_byte();
        }
        if (flags & 0x04) {
            int length = get_byte();
            length += get_byte() << 8;
            while (length-- > 0 && get_byte() != EOF) {
            }
        }
        if (flags & 0x08) {
            int c;
            while ((c = get_byte()) != 0 && c != EOF) {
            }
        }
        if (flags & 0x10) {
            int c;
            while ((c = get_byte()) != 0 && c != EOF) {
            }
        }
        if (flags & 0x02) {
            get_byte();
            get_byte();
        }
        _z_err = _eof ? Z_DATA_ERROR : Z_OK;
    }

    // Not gzip: the bytes read so far go back in front of the input.
    void put_back(int first, int second) {
        _transparent = true;
        _pending_count = 0;
        if (first != EOF) {
            _pending[_pending_count++] = static_cast<unsigned char>(first);
        }
        if (second != EOF) {
            _pending[_pending_count++] = static_cast<unsigned char>(second);
        }
        _z_err = (_pending_count > 0 || !_eof) ? Z_OK : Z_STREAM_END;
    }

    int gzread(unsigned char* buffer, int length) {
        if (_z_err == Z_DATA_ERROR || _z_err == Z_ERRNO) {
            return -1;
        }
        if (_z_err == Z_STREAM_END && !_transparent) {
            return 0;
        }
        if (_transparent) {
            int copied = 0;
            while (copied < length && _pending_index < _pending_count) {
                buffer[copied++] = _pending[_pending_index++];
            }
            const int from_window = std::min<int>(length - copied, static_cast<int>(_stream.avail_in));
            if (from_window > 0) {
                std::memcpy(buffer + copied, _stream.next_in, static_cast<std::size_t>(from_window));
                _stream.next_in += from_window;
                _stream.avail_in -= static_cast<uInt>(from_window);
                copied += from_window;
            }
            const int direct = std::min<int>(length - copied, _input_length - _position);
            if (direct > 0) {
                std::memcpy(buffer + copied, _input + _position, static_cast<std::size_t>(direct));
                _position += direct;
                copied += direct;
            }
            if (copied == 0) {
                _eof = true;
            }
            return copied;
        }
        _stream.next_out = buffer;
        _stream.avail_out = static_cast<uInt>(length);
        unsigned char* start = buffer;
        while (_stream.avail_out != 0) {
            if (_stream.avail_in == 0 && !_eof) {
                refill();
            }
            _z_err = inflate(&_stream, Z_NO_FLUSH);
            if (_z_err == Z_STREAM_END) {
                _crc = crc32(_crc, start, static_cast<uInt>(_stream.next_out - start));
                start = _stream.next_out;
                bool ok = false;
                if (getLong(ok) != _crc || !ok) {
                    _z_err = Z_DATA_ERROR;
                    break;
                }
                getLong(ok);
                if (!ok) {
                    _z_err = Z_DATA_ERROR;
                    break;
                }
                // Another member may follow.
                if (_stream.avail_in == 0) {
                    refill();
                }
                if (_stream.avail_in == 0 && _position >= _input_length) {
                    _z_err = Z_STREAM_END;
                    break;
                }
                check_header();
                if (_transparent) {
                    // Bytes after the last member that are not gzip are ignored.
                    _transparent = false;
                    _z_err = Z_STREAM_END;
                    break;
                }
                if (_z_err != Z_OK) {
                    break;
                }
                inflateReset(&_stream);
                _crc = crc32(0L, Z_NULL, 0);
                continue;
            }
            if (_z_err != Z_OK) {
                if (_z_err == Z_BUF_ERROR && _eof) {
                    _z_err = Z_DATA_ERROR;
                } else if (_z_err != Z_BUF_ERROR) {
                    _z_err = Z_DATA_ERROR;
                }
                break;
            }
            if (_eof && _stream.avail_in == 0) {
                break;
            }
        }
        _crc = crc32(_crc, start, static_cast<uInt>(_stream.next_out - start));
        return static_cast<int>(_stream.next_out - buffer);
    }

    unsigned char m_buffer[N + 1];
    std::int32_t _capacity = N;
    z_stream _stream{};
    unsigned char* _window = nullptr;
    int _z_err = Z_OK;
    bool _eof = false;
    bool _transparent = false;
    uLong _crc = 0;
    std::int32_t _position = 0;
    const unsigned char* _input = nullptr;
    std::int32_t _input_length = 0;
    unsigned char _pending[2] = {};
    int _pending_count = 0;
    int _pending_index = 0;
};

}  // namespace http
}  // namespace base
