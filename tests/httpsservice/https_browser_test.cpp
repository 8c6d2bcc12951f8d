// A real browser page on loopback calling the bridge with fetch and JSONP.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "startupservice/httpsservice/https_service.h"
#include "tests/httpsservice/bridge_test_support.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

// Base64 of the SHA-256 of the certificate's public key, as the browser's pin list wants it.
std::string spki_hash(const std::string& cert_file) {
    FILE* f = std::fopen(cert_file.c_str(), "r");
    if (!f) return std::string();
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!cert) return std::string();
    unsigned char* der = nullptr;
    int len = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<std::size_t>(len), digest);
    OPENSSL_free(der);
    X509_free(cert);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, sizeof digest);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

const char* const kPage = R"(<!doctype html><html><body><script>
const bridge = 'https://127.0.0.1:BRIDGE_PORT/pemmet?';
function jsonp(query) {
  return new Promise((resolve) => {
    const name = 'cb' + Math.floor(Math.random() * 1e9);
    window[name] = (data) => resolve(JSON.stringify(data));
    const s = document.createElement('script');
    s.src = bridge + query + '&callback=' + name;
    s.onerror = () => resolve('script error');
    document.body.appendChild(s);
  });
}
async function text(query) {
  try { const r = await fetch(bridge + query); return r.status + ' ' + await r.text(); }
  catch (e) { return 'fetch error ' + e; }
}
(async () => {
  const out = {};
  out.version = await text('method=GetVersion');
  out.evoke = await jsonp('method=evoked-videoplay&vid=7');
  out.pccode = await text('method=GetPcCode&secret=SECRET');
  out.pccode_without_secret = await text('method=WebGetLoginToken');
  out.bad_callback = await text('method=OpenSafeBox&callback=alert(1)');
  await fetch('/result', {method: 'POST', body: JSON.stringify(out)});
})();
</script></body></html>)";

TEST(Browser, PageCallsTheBridgeWithFetchAndJsonp) {
    std::string chromium = testkit::find_program("chromium");
    if (chromium.empty()) TESTKIT_PEER_MISSING() << "chromium not installed";
    testkit::Sandbox sandbox;
    testkit::HttpsServer pages(testkit::HttpsServer::Options{true, 0, "127.0.0.1", sandbox.path() + "/certs"});
    std::mutex mutex;
    std::string result;
    pages.route("POST", "/result", [&](const testkit::HttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        result = r.body;
        return testkit::HttpResponse::text(200, "ok");
    });
    pages.start();

    bridge_test::TestQueue kernel("kernel");
    auto settings = bridge_test::base_settings(sandbox.path() + "/tmp");
    settings.trusted_domain = "127.0.0.1";  // only IPv4 loopback: nothing else answers there
    settings.web_origins = {"https://127.0.0.1:" + std::to_string(pages.port())};
    settings.kernel_queue = kernel.name;
    settings.main_app_path = bridge_test::self_exe();
    service::set_current_settings(settings);
    service::HttpsService::Options o;
    o.base_port = testkit::free_loopback_port();
    o.port_count = 1;
    o.cert_file = pages.certificates().server_cert;
    o.key_file = pages.certificates().server_key;
    service::HttpsService bridge(o);
    ASSERT_EQ(bridge.start(), 0);
    ASSERT_TRUE(bridge.tls_mode());

    std::string page = kPage;
    page.replace(page.find("BRIDGE_PORT"), 11, std::to_string(bridge.bound_port()));
    page.replace(page.find("SECRET"), 6, bridge_test::kSecret);
    pages.route("GET", "/page.html", [page](const testkit::HttpRequest&) {
        return testkit::HttpResponse::text(200, page, "text/html");
    });

    boost::filesystem::create_directories(sandbox.path() + "/profile");
    testkit::ChildProcess browser(
        {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + sandbox.path() + "/profile",
         "--ignore-certificate-errors-spki-list=" + spki_hash(pages.certificates().server_cert),
         "https://127.0.0.1:" + std::to_string(pages.port()) + "/page.html"},
        sandbox.path() + "/chromium.log", {{"HOME", sandbox.path()}});
    ASSERT_TRUE(testkit::wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !result.empty();
        },
        std::chrono::seconds(60)))
        << testkit::read_file(sandbox.path() + "/chromium.log");
    browser.stop();

    auto out = base::util::convert_string_to_ptree(result);
    EXPECT_EQ(out.get<std::string>("version", ""), "200 {\"version\":\"8.8.5\",\"error\":0}");
    EXPECT_EQ(out.get<std::string>("evoke", ""), "{\"info\":\"evoked web invoke succeed!\",\"error\":0}");
    EXPECT_EQ(out.get<std::string>("pccode", "").rfind("200 {\"pccode\":\"M_", 0), 0u) << result;
    EXPECT_EQ(out.get<std::string>("pccode_without_secret", ""), "400 {\"info\":\"Unauthorized request!\"}");
    EXPECT_EQ(out.get<std::string>("bad_callback", ""), "400 {\"info\":\"Invalid callback name\"}");
    auto message = base::util::convert_string_to_ptree(kernel.receive());
    // Every other query piece goes along, the callback's name included.
    EXPECT_EQ(message.get<std::string>("param", "").rfind("evoked-videoplay/?vid=7&callback=cb", 0), 0u);
    bridge.stop();
    service::set_current_settings(service::ServiceSettings());
}

}  // namespace
