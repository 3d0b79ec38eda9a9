/*
 * Builds the addresses of the update service from two host names fixed at compile time. The
 * functions ending in "_for" depend only on their arguments, so other hosts or channels can be
 * passed to them. The upper-case functions at the end supply this build's hosts and, for the
 * manifest, the channel of the running process.
 */
#include "core/common/update_endpoints.h"

#include "core/common/release_channel.h"

#ifndef CORVALE_WEBSITE_HOST
#define CORVALE_WEBSITE_HOST "corvale.example"
#endif
#ifndef CORVALE_DOWNLOAD_HOST
#define CORVALE_DOWNLOAD_HOST "downloads.corvale.example"
#endif

namespace corvale {

const UpdateEndpoints& build_update_endpoints() {
    static const UpdateEndpoints endpoints{CORVALE_WEBSITE_HOST, CORVALE_DOWNLOAD_HOST};
    return endpoints;
}

std::string manifest_url_for(std::string_view channel, const UpdateEndpoints& endpoints) {
    std::string_view path = "/api/version.json";
    if (channel == CHANNEL_PREVIEW)
        path = "/api/preview-version.json";
    else if (channel == CHANNEL_MANUAL_UNSIGNED)
        path = "/api/manual-release.json";
    return "https://" + endpoints.website_host + std::string(path);
}

std::string download_page_url_for(const UpdateEndpoints& endpoints) {
    return "https://" + endpoints.website_host + "/#download";
}

std::vector<std::string> trusted_manifest_hosts_for(const UpdateEndpoints& endpoints) {
    return {endpoints.website_host, "www." + endpoints.website_host};
}

std::vector<std::string> trusted_download_hosts_for(const UpdateEndpoints& endpoints) {
    return {endpoints.download_host};
}

std::string manual_installer_url_for(std::string_view version, std::string_view sha256,
                                     const UpdateEndpoints& endpoints) {
    // The version appears twice, as a folder and inside the file name, and the digest is a folder
    // between them. Both go in as given, without escaping, so they must already be fit for a URL
    // path.
    const std::string v(version);
    return "https://" + endpoints.download_host + "/manual/" + v + "/" + std::string(sha256) +
           "/CorvaleStudioManual-" + v + "-Setup.exe";
}

// Reading CHANNEL() can throw InvalidValueError when the build carries two markers; the other
// three functions do not consult the channel.
std::string VERSION_MANIFEST_URL() { return manifest_url_for(CHANNEL(), build_update_endpoints()); }
std::string DOWNLOAD_PAGE_URL() { return download_page_url_for(build_update_endpoints()); }
std::vector<std::string> TRUSTED_MANIFEST_HOSTS() {
    return trusted_manifest_hosts_for(build_update_endpoints());
}
std::vector<std::string> TRUSTED_DOWNLOAD_HOSTS() {
    return trusted_download_hosts_for(build_update_endpoints());
}

}  // namespace corvale
