/*
 * Settles which release channel the process runs as. The build macros, the environment and the
 * program's place on disk are gathered into a ReleaseMarkers, and a rule that reads nothing else
 * turns them into a ReleaseIdentity. release_identity() runs this once and keeps the result in a
 * static, from which the short accessors at the end read. The first use of an accessor can
 * therefore throw.
 */
#include "core/common/release_channel.h"

#include <cstdlib>

#include "core/common/errors.h"
#include "core/common/version.h"

// Build-time markers; the build files set them from the packaging options.
#ifndef CORVALE_PREVIEW_BUILD_MARKER
#define CORVALE_PREVIEW_BUILD_MARKER 0
#endif
#ifndef CORVALE_MANUAL_UNSIGNED_BUILD_MARKER
#define CORVALE_MANUAL_UNSIGNED_BUILD_MARKER 0
#endif
#ifndef CORVALE_PACKAGED_BUILD_MARKER
#define CORVALE_PACKAGED_BUILD_MARKER 0
#endif

namespace corvale {

ReleaseIdentity resolve_release_identity(const ReleaseMarkers& markers) {
    if (markers.preview_marker && markers.manual_unsigned_marker)
        throw InvalidValueError(TWO_CHANNELS_MESSAGE);
    // Only the exact text "1" counts; "true", "0" or an empty value leave the channel alone.
    const bool env_preview =
        !markers.packaged && markers.preview_env.has_value() && *markers.preview_env == "1";

    ReleaseIdentity id;
    id.org_name = "Corvale Studio";
    // This marker is tested before the environment, so CORVALE_PREVIEW=1 cannot turn an unpackaged
    // manual-unsigned build into a preview build.
    if (markers.manual_unsigned_marker) {
        id.channel = CHANNEL_MANUAL_UNSIGNED;
        id.is_manual_unsigned = true;
        id.app_name = "Corvale Manual";
        id.app_full_name = "Corvale Studio";
        id.app_user_model_id = "Corvale.Studio.Manual";
    } else if (markers.preview_marker || env_preview) {
        id.channel = CHANNEL_PREVIEW;
        id.is_preview = true;
        id.app_name = "Corvale Preview";
        id.app_full_name = "Corvale Studio Preview";
        id.app_user_model_id = "Corvale.Studio.Preview";
    } else {
        id.channel = CHANNEL_STABLE;
        id.app_name = "Corvale";
        id.app_full_name = "Corvale Studio";
        id.app_user_model_id = "Corvale.Studio.Desktop";
    }
    // Derived from the flag, so the two cannot disagree: stable and preview builds keep automatic
    // updates on.
    id.automatic_updates_enabled = !id.is_manual_unsigned;
    id.packaged = markers.packaged;
    return id;
}

ReleaseMarkers current_release_markers() {
    ReleaseMarkers m;
    m.preview_marker = CORVALE_PREVIEW_BUILD_MARKER != 0;
    m.manual_unsigned_marker = CORVALE_MANUAL_UNSIGNED_BUILD_MARKER != 0;
    // An installed copy counts as packaged even if the macro is 0. When the macro is set, the disk
    // is not searched.
    m.packaged = CORVALE_PACKAGED_BUILD_MARKER != 0 || installed_prefix().has_value();
    // getenv returns null for an unset variable, which leaves the optional empty. The text is
    // copied because the returned pointer may not survive later changes to the environment.
    if (const char* env = std::getenv("CORVALE_PREVIEW")) m.preview_env = std::string(env);
    return m;
}

const ReleaseIdentity& release_identity() {
    // A throwing initialiser leaves the static uninitialised, so a two-marker
    // build fails again on every use.
    static const ReleaseIdentity identity = resolve_release_identity(current_release_markers());
    return identity;
}

// The string accessors return references into the static identity, so callers may hold them
// without copying.
const std::string& CHANNEL() { return release_identity().channel; }
bool IS_PREVIEW() { return release_identity().is_preview; }
bool IS_MANUAL_UNSIGNED() { return release_identity().is_manual_unsigned; }
bool AUTOMATIC_UPDATES_ENABLED() { return release_identity().automatic_updates_enabled; }
bool IS_PACKAGED_BUILD() { return release_identity().packaged; }
const std::string& APP_NAME() { return release_identity().app_name; }
const std::string& APP_FULL_NAME() { return release_identity().app_full_name; }
const std::string& ORG_NAME() { return release_identity().org_name; }
const std::string& APP_USER_MODEL_ID() { return release_identity().app_user_model_id; }

}  // namespace corvale
