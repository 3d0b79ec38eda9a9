#pragma once
// Release channel of this build and the identity values that follow from it.
//
// Every build belongs to exactly one channel:
//   "stable"          no marker;
//   "preview"         the preview build marker, or, only when the build is not
//                     the packaged build, the environment variable
//                     CORVALE_PREVIEW equal to "1";
//   "manual_unsigned" the manual-unsigned build marker; such a build never
//                     downloads or starts installers itself.
// The markers are build-time settings (see this directory's CMakeLists.txt:
// CORVALE_PREVIEW_BUILD, CORVALE_MANUAL_UNSIGNED_BUILD, CORVALE_PACKAGED_BUILD).
//
// The packaged build is the program users install: a build configured with
// CORVALE_PACKAGED_BUILD, or any program running from an installed tree
// (installed_prefix() in version.h: `cmake --install` or the Debian package).
// A program run from its build tree is not packaged, so developers can still
// try the preview channel with CORVALE_PREVIEW=1.
//
// The values are computed once, on first use, and fixed for the life of the
// process. A build carrying both markers fails on first use with
// InvalidValueError("A build cannot use two release channels."), again on
// every later use; start-up reads CHANNEL() before anything else.
//
// This header has no Qt dependence.

#include <optional>
#include <string>
#include <string_view>

namespace corvale {

inline constexpr std::string_view CHANNEL_STABLE = "stable";
inline constexpr std::string_view CHANNEL_PREVIEW = "preview";
inline constexpr std::string_view CHANNEL_MANUAL_UNSIGNED = "manual_unsigned";

inline constexpr const char* TWO_CHANNELS_MESSAGE = "A build cannot use two release channels.";

// Everything the channel decides.
struct ReleaseIdentity {
    std::string channel;  // one of the CHANNEL_* values
    bool is_preview = false;
    bool is_manual_unsigned = false;
    bool automatic_updates_enabled = true;
    std::string app_name;           // settings storage identity; never changes within a channel
    std::string app_full_name;      // visible product name (window titles, messages)
    std::string org_name;           // settings organisation
    std::string app_user_model_id;  // Windows taskbar identity
    bool packaged = false;          // running as the packaged build (reports call it "frozen")
};

// The markers and environment a build sees. `preview_env` is the value of
// CORVALE_PREVIEW (absent when unset).
struct ReleaseMarkers {
    bool preview_marker = false;
    bool manual_unsigned_marker = false;
    bool packaged = false;
    std::optional<std::string> preview_env;
};

// Pure channel rule; throws InvalidValueError(TWO_CHANNELS_MESSAGE) when both
// markers are present. The environment variable alone never makes a packaged
// build a preview build.
ReleaseIdentity resolve_release_identity(const ReleaseMarkers& markers);

// The markers of this build and this process's environment.
ReleaseMarkers current_release_markers();

// This process's identity (computed once; see above).
const ReleaseIdentity& release_identity();

// The process-wide values, under their established names.
const std::string& CHANNEL();
bool IS_PREVIEW();
bool IS_MANUAL_UNSIGNED();
bool AUTOMATIC_UPDATES_ENABLED();
bool IS_PACKAGED_BUILD();
const std::string& APP_NAME();
const std::string& APP_FULL_NAME();
const std::string& ORG_NAME();
const std::string& APP_USER_MODEL_ID();

}  // namespace corvale
