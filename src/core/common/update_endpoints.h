#pragma once
// Addresses of the update service.
//
// The product website (release manifests, download page) and the release
// download host are settings of the build: CORVALE_WEBSITE_HOST and
// CORVALE_DOWNLOAD_HOST. Their defaults are names under the reserved
// ".example" domain, so a build that nobody configured never contacts a real
// host. The paths are fixed.
//
// This header has no Qt dependence.

#include <string>
#include <string_view>
#include <vector>

namespace corvale {

struct UpdateEndpoints {
    std::string website_host;   // product website: manifests and download page
    std::string download_host;  // release downloads
};

// The hosts this build was configured with.
const UpdateEndpoints& build_update_endpoints();

// Manifest address of a release channel ("stable", "preview",
// "manual_unsigned"); an unknown channel reads the stable manifest.
std::string manifest_url_for(std::string_view channel, const UpdateEndpoints& endpoints);
std::string download_page_url_for(const UpdateEndpoints& endpoints);
std::vector<std::string> trusted_manifest_hosts_for(const UpdateEndpoints& endpoints);
std::vector<std::string> trusted_download_hosts_for(const UpdateEndpoints& endpoints);
std::string manual_installer_url_for(std::string_view version, std::string_view sha256,
                                     const UpdateEndpoints& endpoints);

// The values of this build (its hosts and its release channel).
std::string VERSION_MANIFEST_URL();
std::string DOWNLOAD_PAGE_URL();
std::vector<std::string> TRUSTED_MANIFEST_HOSTS();
std::vector<std::string> TRUSTED_DOWNLOAD_HOSTS();

}  // namespace corvale
