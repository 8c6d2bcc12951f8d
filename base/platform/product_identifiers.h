#pragma once

// Identifiers shared by the kernel and the Finder extension; both must be built with the same
// values. They are build settings: override CUMBREL_PRODUCT_BASE_NAME at configure time.
#ifndef CUMBREL_PRODUCT_BASE_NAME
#define CUMBREL_PRODUCT_BASE_NAME "com.tolmera.cumbrel"
#endif

// The client's browser extension: its id (32 letters a to p), a build setting like the above.
#ifndef CUMBREL_BROWSER_EXTENSION_ID
#define CUMBREL_BROWSER_EXTENSION_ID "mcdkdhgdnfemkinookekillhepgbfioc"
#endif

namespace base {
namespace platform {

constexpr const char* kProductBaseName = CUMBREL_PRODUCT_BASE_NAME;
// Names the shared defaults suite of the Finder link.
constexpr const char* kFinderAppGroupId = "group." CUMBREL_PRODUCT_BASE_NAME "-Mac";
// The Finder extension in the pluginkit command lines.
constexpr const char* kFinderSyncBundleId = CUMBREL_PRODUCT_BASE_NAME "-mac.FinderSync";
// The store build's Finder extension, which the sync engines enable when the store flag is set.
constexpr const char* kFinderSyncStoreBundleId = CUMBREL_PRODUCT_BASE_NAME "-mas.FinderSync";

constexpr const char* kBrowserExtensionId = CUMBREL_BROWSER_EXTENSION_ID;

}  // namespace platform
}  // namespace base
