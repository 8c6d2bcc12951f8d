#pragma once

// Each file of this folder registers one family of endpoints. A new family: add a file with a
// register_… function and call it from register_all_endpoints (service_emulator.cpp).

namespace emulator {

class ServiceEmulator;

void register_file_list_endpoints(ServiceEmulator& emulator);
void register_file_manager_endpoints(ServiceEmulator& emulator);
void register_upload_endpoints(ServiceEmulator& emulator);
void register_download_endpoints(ServiceEmulator& emulator);
void register_account_endpoints(ServiceEmulator& emulator);
void register_config_endpoints(ServiceEmulator& emulator);
void register_http_dns_endpoints(ServiceEmulator& emulator);
void register_switch_endpoints(ServiceEmulator& emulator);
void register_admin_endpoints(ServiceEmulator& emulator);
void register_enterprise_endpoints(ServiceEmulator& emulator);
void register_consistency_endpoints(ServiceEmulator& emulator);
void register_workspace_endpoints(ServiceEmulator& emulator);
void register_share_download_endpoints(ServiceEmulator& emulator);
void register_p2p_endpoints(ServiceEmulator& emulator);
void register_thumbnail_endpoints(ServiceEmulator& emulator);
void register_media_endpoints(ServiceEmulator& emulator);
void register_report_endpoints(ServiceEmulator& emulator);

}  // namespace emulator

#include <optional>
#include <string>
#include <utility>

#include "tools/emulator/cloud_store.h"
#include "tools/testkit/https_server.h"

namespace emulator {

class EndpointContext;

// The file branch of "api/create": finishes an upload (upload_endpoints.cpp).
testkit::HttpResponse commit_file(EndpointContext& ctx);
// The locate-upload answer (upload_endpoints.cpp); the download endpoint shares its path.
testkit::HttpResponse locate_upload_reply(EndpointContext& ctx);
// Conflict policy of a commit's or create's "rtype" (absent: the given fallback).
Conflict conflict_of_rtype(const std::string& rtype, Conflict fallback);
// A one-pixel JPEG (switch_endpoints.cpp).
std::string small_jpeg();
// Store space and full path of a file inside a registered share ("share/<context>" fixture);
// nothing when the share is unknown or the path leaves it (share_download_endpoints.cpp).
std::optional<std::pair<std::string, std::string>> resolve_share(ServiceEmulator& emulator, const std::string& share,
                                                                 const std::string& relative);
extern const char* const kDefaultShareDownloadKey;

}  // namespace emulator
