#include <gtest/gtest.h>

#include "base/network/curl_http_base.h"
#include "tests/base_http/http_fixture.h"

using namespace http_test;

namespace {

class FetchRequest : public base::network::CurlHttpBase {
public:
    FetchRequest(std::string url, std::string body) : _url(std::move(url)), _body(std::move(body)) {}
    std::string get_url() override { return _url; }
    std::string get_param() override { return _body; }

private:
    std::string _url;
    std::string _body;
};

TEST(CurlHttpBaseTest, BlockingRequestsAgainstNginx) {
    shared_certificates();
    NginxServer nginx;
    const std::string content = make_bytes(10000);
    nginx.put("ten.bin", content);
    nginx.put("gz/text.txt", std::string(5000, 'g'));
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
        std::string expected;
    } cases[] = {
        {"a body larger than the first buffer is kept whole", "/ten.bin", "", 200, content},
        {"a POST body is sent", "/echo", "12345", 200, "posted 5"},
        {"gzip is decoded by libcurl", "/gz/text.txt", "", 200, std::string(5000, 'g')},
        {"a missing file answers its status", "/none", "", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchRequest request(nginx.url(c.path), c.body);
        ASSERT_TRUE(request.initialize());
        EXPECT_TRUE(request.add_header("X-Test: 1"));
        EXPECT_TRUE(request.add_header("X-Test: 1"));
        EXPECT_TRUE(request.start());
        EXPECT_EQ(c.status, request.get_http_code());
        if (c.status == 200) {
            EXPECT_TRUE(c.expected == request.get_server_response());
            EXPECT_FALSE(request.get_response_header("content-type").empty());
            EXPECT_TRUE(request.get_response_header("Content-Type").empty());
        }
        request.uninitialize();
    }
    FetchRequest early(nginx.url("/ten.bin"), "");
    EXPECT_FALSE(early.start());
    EXPECT_EQ("", early.get_server_response());
}

}  // namespace
