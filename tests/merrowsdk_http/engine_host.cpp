#include "tests/merrowsdk_http/engine_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/make_shared.hpp>

#include "base/http/http_engine.h"
#include "base/platform/platform_library.h"

namespace merrow_http_test {

boost::shared_ptr<base::http::HttpEngine> start_http_engine() {
    auto engine = boost::make_shared<base::http::HttpEngine>();
    if (engine->initialize() != 0) return nullptr;
    return engine;
}

void stop_http_engine(const boost::shared_ptr<base::http::HttpEngine>& engine) {
    if (engine) engine->uninitialize();
}

void trust_ca(const std::string& ca_file) {
    const std::string folder = std::filesystem::absolute(base::platform::get_res_file_path()).string();
    std::filesystem::create_directories(folder);
    std::ifstream in(ca_file);
    std::stringstream pem;
    pem << in.rdbuf();
    const int lock = ::open((folder + "/cacert.lock").c_str(), O_CREAT | O_RDWR, 0600);
    ::flock(lock, LOCK_EX);
    std::ofstream(folder + "/cacert.pem", std::ios::app) << pem.str();
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

}  // namespace merrow_http_test
