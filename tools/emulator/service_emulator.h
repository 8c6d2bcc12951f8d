#pragma once

// The service emulator: an HTTPS server on loopback that answers the service's endpoints for
// several accounts and spaces from a cloud store of its own, with fault injection and an
// admin interface under "/__admin/". See tools/emulator/README.md.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/emulator/call_log.h"
#include "tools/emulator/cloud_store.h"
#include "tools/emulator/endpoint_context.h"
#include "tools/emulator/fault_injector.h"
#include "tools/emulator/fixture_store.h"
#include "tools/emulator/keyexchange/key_exchange_service.h"
#include "tools/emulator/service_settings.h"
#include "tools/emulator/upload_digests.h"
#include "tools/emulator/user_directory.h"
#include "tools/emulator/tessikstats/bt_statistics_endpoint.h"
#include "tools/emulator/viewerstats/statistics_endpoint.h"
#include "tools/testkit/https_server.h"

namespace emulator {

enum class Access {
    open,          // anyone
    login,         // a TMUSS or STOKEN cookie of a known account
    common_query,  // a login, and the common query's signature checked
};

using EndpointHandler = std::function<testkit::HttpResponse(EndpointContext&)>;

struct EndpointSpec {
    std::string name;                 // fault and log key, e.g. "api/list"
    std::vector<std::string> paths;   // "/api/list", "/mid_enterprise_v2/api/list", ...
    std::string method = "*";
    Access access = Access::common_query;
    bool spaces = true;               // a "cid" other than "0" selects an enterprise space
    EndpointHandler handler;
    bool form_body = true;            // the body is form fields (false: raw bytes)
};

struct EmulatorOptions {
    int port = 0;                     // 0: a free port
    bool tls = true;
    std::string data_folder;          // empty: a private temporary folder
    std::string cert_folder;          // empty: below the data folder
    bool default_users = true;        // accounts 1001 and 1002, enterprise space 2001
};

class ServiceEmulator {
public:
    explicit ServiceEmulator(EmulatorOptions options = {});
    ~ServiceEmulator();
    ServiceEmulator(const ServiceEmulator&) = delete;
    ServiceEmulator& operator=(const ServiceEmulator&) = delete;

    void start();
    void stop();
    int port() const { return _server->port(); }
    // The service root with its closing "/": "https://127.0.0.1:<port>/".
    std::string root() const { return _server->base_url() + "/"; }
    const testkit::TestCertificates& certificates() const { return _server->certificates(); }
    const std::string& data_folder() const { return _data_folder; }

    UserDirectory& users() { return _users; }
    CloudStore& store() { return *_store; }
    FaultInjector& faults() { return _faults; }
    CallLog& calls() { return _calls; }
    ServiceSettings& settings() { return _settings; }
    FixtureStore& fixtures() { return _fixtures; }
    UploadDigests& upload_digests() { return _upload_digests; }
    testkit::HttpsServer& server() { return *_server; }
    // The request-security key exchange (POST /cumbrel/exkey) and the image viewer's
    // statistics upload (/statistics), mounted on the same server.
    KeyExchangeService& key_exchange() { return _key_exchange; }
    viewerstats::StatisticsEndpoint& statistics() { return _statistics; }
    // The BitTorrent library's statistics upload: the same path, told apart by its "ver" query.
    tessikstats::BtStatisticsEndpoint& bt_statistics() { return _bt_statistics; }

    // Registers an endpoint on all its paths; a later one with the same path replaces it.
    void add_endpoint(const EndpointSpec& spec);
    std::uint64_t next_request_id() { return ++_request_ids; }

    // Store key of a space: "u<uk>" for cid "0", else "e<cid>".
    static std::string space_key(const std::string& uk, const std::string& cid);

    // Puts a file with the given bytes (creating folders), recording a change as a client's would.
    int put_file(const std::string& uk, const std::string& cid, const std::string& path, const std::string& content,
                 FileEntry* out = nullptr);

private:
    testkit::HttpResponse handle(const EndpointSpec& spec, const testkit::HttpRequest& request);
    std::optional<UserAccount> user_from_sdata(const testkit::HttpRequest& request) const;
    bool authorise(const EndpointSpec& spec, EndpointContext& ctx, testkit::HttpResponse& refusal);

    EmulatorOptions _options;
    std::string _data_folder;
    std::string _private_folder;
    UserDirectory _users;
    ServiceSettings _settings;
    FixtureStore _fixtures;
    UploadDigests _upload_digests;
    FaultInjector _faults;
    CallLog _calls;
    std::unique_ptr<CloudStore> _store;
    KeyExchangeService _key_exchange;
    viewerstats::StatisticsEndpoint _statistics;
    tessikstats::BtStatisticsEndpoint _bt_statistics;
    std::unique_ptr<testkit::HttpsServer> _server;
    std::atomic<std::uint64_t> _request_ids{1000000};
};

// Block size the client cuts a file of this size into (4 MiB, doubled until at most 1024 blocks).
// RFC 1123 date of the "Date" header every answer carries ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string http_date(std::time_t when);

std::int64_t block_size_for(std::int64_t file_size);
// Block MD5s of a byte string cut by that rule.
std::vector<std::string> block_md5s(const std::string& content);

}  // namespace emulator
