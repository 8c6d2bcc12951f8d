#include "tests/base_http/http_fixture.h"

#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include <boost/filesystem.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "tools/testkit/wait_until.h"

namespace http_test {

const testkit::TestCertificates& shared_certificates() {
    static testkit::TestCertificates certs = [] {
        // The engine reads the resource folder as the platform gives it (relative to the
        // working folder when the program's path is); the servers need it absolute.
        const std::string folder = boost::filesystem::absolute(base::platform::get_res_file_path()).string();
        boost::filesystem::create_directories(folder);
        const std::string ca_folder = folder + "test_ca";
        boost::filesystem::create_directories(ca_folder);
        // Test processes run in parallel: one makes the CA, the others take it.
        const int lock = ::open((ca_folder + "/.lock").c_str(), O_CREAT | O_RDWR, 0600);
        ::flock(lock, LOCK_EX);
        testkit::TestCertificates made;
        made.ca_cert = ca_folder + "/ca.pem";
        made.ca_key = ca_folder + "/ca.key";
        made.server_cert = ca_folder + "/server.pem";
        made.server_key = ca_folder + "/server.key";
        const bool fresh = boost::filesystem::exists(ca_folder + "/ready") &&
                           std::time(nullptr) - boost::filesystem::last_write_time(ca_folder + "/ready") < 86400;
        if (!fresh) {
            const std::string work = ca_folder + "/work";
            boost::filesystem::remove_all(work);
            boost::filesystem::create_directories(work);
            testkit::TestCertificates generated = testkit::make_test_certificates(work);
            boost::filesystem::copy_file(generated.ca_cert, made.ca_cert, boost::filesystem::copy_options::overwrite_existing);
            boost::filesystem::copy_file(generated.ca_key, made.ca_key, boost::filesystem::copy_options::overwrite_existing);
            boost::filesystem::copy_file(generated.server_cert, made.server_cert, boost::filesystem::copy_options::overwrite_existing);
            boost::filesystem::copy_file(generated.server_key, made.server_key, boost::filesystem::copy_options::overwrite_existing);
            boost::filesystem::copy_file(generated.ca_cert, folder + "cacert.pem.new", boost::filesystem::copy_options::overwrite_existing);
            boost::filesystem::rename(folder + "cacert.pem.new", folder + "cacert.pem");
            std::ofstream(ca_folder + "/ready") << "1";
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return made;
    }();
    return certs;
}

NginxServer::NginxServer(const std::string& extra_locations) {
    const auto& certs = shared_certificates();
    const std::string nginx = testkit::find_program("nginx");
    if (nginx.empty()) {
        throw std::runtime_error("nginx not installed");
    }
    _port = testkit::free_loopback_port();
    _plain_port = testkit::free_loopback_port();
    boost::filesystem::create_directories(_sandbox.file("www"));
    // Workers may run as another user: the served folder must be readable to them.
    boost::filesystem::permissions(_sandbox.path(), boost::filesystem::perms::owner_all |
                                                        boost::filesystem::perms::group_read |
                                                        boost::filesystem::perms::group_exe |
                                                        boost::filesystem::perms::others_read |
                                                        boost::filesystem::perms::others_exe);
    boost::filesystem::create_directories(_sandbox.file("logs"));
    const std::string conf =
        "pid " + _sandbox.file("nginx.pid") + ";\n"
        "error_log " + _sandbox.file("logs/error.log") + " warn;\n"
        "worker_processes 1;\n"
        "events { worker_connections 1024; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path " + _sandbox.file("tmp_body") + ";\n"
        "  proxy_temp_path " + _sandbox.file("tmp_proxy") + ";\n"
        "  fastcgi_temp_path " + _sandbox.file("tmp_fcgi") + ";\n"
        "  uwsgi_temp_path " + _sandbox.file("tmp_uwsgi") + ";\n"
        "  scgi_temp_path " + _sandbox.file("tmp_scgi") + ";\n"
        "  types { text/plain txt; application/json json; text/html html; }\n"
        "  default_type application/octet-stream;\n"
        "  keepalive_requests 100000;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(_port) + " ssl;\n"
        "    listen 127.0.0.1:" + std::to_string(_plain_port) + ";\n"
        "    server_name localhost;\n"
        "    ssl_certificate " + certs.server_cert + ";\n"
        "    ssl_certificate_key " + certs.server_key + ";\n"
        "    root " + _sandbox.file("www") + ";\n"
        "    location /gz/ { gzip on; gzip_types text/plain; gzip_min_length 1; gzip_proxied any; }\n"
        "    location = /moved { return 301 /hello.txt; }\n"
        "    location = /to-plain { return 302 http://127.0.0.1:" + std::to_string(_plain_port) + "/hello.txt; }\n"
        "    location = /loop { return 302 /loop; }\n"
        "    location = /echo { if ($request_method = POST) { return 200 \"posted $content_length\"; } }\n"
        + extra_locations +
        "  }\n"
        "}\n";
    const std::string conf_path = _sandbox.write("nginx.conf", conf);
    _process = std::make_unique<testkit::ChildProcess>(
        std::vector<std::string>{nginx, "-p", _sandbox.path(), "-c", conf_path, "-g", "daemon off;"},
        _sandbox.file("logs/stdout.log"));
    if (!testkit::wait_for_port(_port) || !testkit::wait_for_port(_plain_port)) {
        throw std::runtime_error("nginx did not start: " + testkit::read_file(_sandbox.file("logs/error.log")) + testkit::read_file(_sandbox.file("logs/stdout.log")));
    }
}

NginxServer::~NginxServer() {
    if (_process) {
        _process->stop();
    }
}

std::string NginxServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(_port) + path;
}

std::string NginxServer::plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_plain_port) + path;
}

std::string NginxServer::put(const std::string& relative, const std::string& content) {
    return _sandbox.write("www/" + relative, content);
}

base::http::HttpTaskCallback Recorder::callback() {
    base::http::HttpTaskCallback callback;
    auto self = shared_from_this();
    callback.connecting = [self](std::int32_t id) {
        std::lock_guard<std::mutex> lock(self->_mutex);
        self->_events.push_back("connecting " + std::to_string(id));
        return 0;
    };
    callback.header_arrived = [self](std::int32_t id, std::int32_t status, const base::http::HttpHeaderMap&) {
        std::lock_guard<std::mutex> lock(self->_mutex);
        if (self->_events.empty() || self->_events.back() != "header " + std::to_string(id)) {
            self->_events.push_back("header " + std::to_string(id));
        }
        (void)status;
        return 0;
    };
    callback.complete_with_text = [self](std::int32_t id, HttpTaskResult result, std::int32_t status,
                                         std::int32_t curl, std::int32_t local, const std::string& body) {
        Outcome outcome{id, result, status, curl, local, body, ""};
        auto engine = utility::get_http_engine();
        if (engine) {
            engine->get_response_header(id, "content-type", outcome.content_type);
        }
        std::lock_guard<std::mutex> lock(self->_mutex);
        self->_events.push_back("complete " + std::to_string(id));
        self->_outcomes.push_back(outcome);
        self->completions.fetch_add(1);
        return 0;
    };
    return callback;
}

bool Recorder::wait_for(std::size_t count, int seconds) {
    return testkit::wait_until([&] { return static_cast<std::size_t>(completions.load()) >= count; },
                               std::chrono::seconds(seconds));
}

std::vector<Outcome> Recorder::outcomes() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _outcomes;
}

std::vector<std::string> Recorder::events() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
}

EngineFixtureBase::EngineFixtureBase() {
    shared_certificates();
    base::messageloop::initialize();
    (void)g_object_http_engine.initialize();
    engine = utility::get_http_engine();
}

EngineFixtureBase::~EngineFixtureBase() {
    engine.reset();
    g_object_http_engine.uninitialize();
    base::messageloop::uninitialize();
}

std::string make_bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>(state >> 16);
    }
    return out;
}

std::string gzip_text(const std::string& text) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace http_test
