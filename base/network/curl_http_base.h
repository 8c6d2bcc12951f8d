#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

typedef void CURL;

namespace base {
namespace network {

// One blocking HTTP request on an easy handle of its own, outside the engine. A subclass
// gives the URL (and a body for a POST). One thread at a time; stop may come from another.
class CurlHttpBase : private boost::noncopyable {
public:
    CurlHttpBase();
    virtual ~CurlHttpBase();

    virtual std::string get_url() = 0;
    virtual std::string get_param();
    virtual int on_progress(double download_total, double downloaded, double upload_total, double uploaded);
    virtual std::size_t on_header_write(const char* bytes, std::size_t length);
    virtual std::size_t on_body_write(const char* bytes, std::size_t length);
    virtual std::size_t on_read(char* buffer, std::size_t length);

    bool initialize();
    bool start();
    bool stop();
    bool add_header(const char* line);
    bool set_cookies(const std::vector<std::string>& cookies);
    int get_http_code();
    std::string get_server_response() const;
    std::string get_response_header(const std::string& name) const;
    void uninitialize();

    std::int32_t body_capacity() const { return _body_capacity; }

    static int progress_callback(void* data, double dltotal, double dlnow, double ultotal, double ulnow);
    static std::size_t header_callback(char* bytes, std::size_t size, std::size_t count, void* data);
    static std::size_t body_callback(char* bytes, std::size_t size, std::size_t count, void* data);
    static std::size_t read_callback(char* buffer, std::size_t size, std::size_t count, void* data);

protected:
    CURL* _curl = nullptr;
    char _error[256] = {};
    std::set<std::string> _request_headers;
    volatile bool _stop_requested = false;
    char* _body = nullptr;
    std::int32_t _body_length = 0;
    std::int32_t _body_capacity = 0;
    std::map<std::string, std::string> _response_headers;
    std::int32_t _connect_timeout = 10;
    std::int32_t _timeout = 25;
    std::int32_t _buffer_step = 4096;
    std::size_t _max_response_headers = 100;

private:
    bool new_body();
};

}  // namespace network
}  // namespace base
