#pragma once

// The service's hosts, one per role. The shipped defaults (base/setting/defaults/resource.xml)
// carry the same names in their "url" section; the emulator and the tests take them from here.
// scripts/check-identifiers.sh refuses any other host under these domains.

namespace base {
namespace util {
namespace role_hosts {

// Registered domains: the service, its older brand and the maker's internal test domain.
constexpr const char kServiceDomain[] = "tolmeracumbrel.com";
constexpr const char kOldBrandDomain[] = "tolmera.com";
constexpr const char kLabDomain[] = "tolmeralab.net";

constexpr const char kWeb[] = "www.tolmeracumbrel.com";           // web front and API
constexpr const char kAccount[] = "account.tolmeracumbrel.com";   // sign-in
constexpr const char kFiles[] = "files.tolmeracumbrel.com";       // storage API
constexpr const char kData[] = "data.tolmeracumbrel.com";         // storage data, downloads
constexpr const char kUpload[] = "upload.tolmeracumbrel.com";
constexpr const char kGames[] = "games.tolmeracumbrel.com";
constexpr const char kDns[] = "dns.tolmeracumbrel.com";           // HTTP-DNS
constexpr const char kUpdates[] = "updates.tolmeracumbrel.com";   // updates and statistics
constexpr const char kFeedback[] = "feedback.tolmeracumbrel.com";
constexpr const char kThumbs[] = "thumbs.tolmeracumbrel.com";
constexpr const char kShare[] = "share.tolmeracumbrel.com";

constexpr const char kOldBrandWeb[] = "www.tolmera.com";
constexpr const char kOldBrandShare[] = "share.tolmera.com";

constexpr const char kLabSandbox[] = "sandbox.tolmeralab.net";
constexpr const char kLabShare[] = "share.tolmeralab.net";
constexpr const char kLabFiles[] = "files.tolmeralab.net";
constexpr const char kCrash[] = "crash.tolmeralab.net";           // crash reports

}  // namespace role_hosts
}  // namespace util
}  // namespace base
