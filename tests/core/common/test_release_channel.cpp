// Release channel rules and the identity values that follow from them.

#include "core/common/release_channel.h"
#include "core/common/version.h"
#include "core/common/update_endpoints.h"

#include "core/common/errors.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>


#include <gtest/gtest.h>

namespace corvale {
namespace {

// One row of the decision table: the markers going in and the identity expected out. The first
// text only labels failures.
struct ChannelCase {
    const char* what;
    // As the rows use it, the order is preview marker, manual marker, packaged flag, then the
    // environment value, where nullopt means not set.
    ReleaseMarkers markers;
    const char* channel;
    const char* app_name;
    const char* full_name;
    const char* model_id;
};

// A marker settles the channel before the environment is looked at. The environment counts only in
// a build that is not packaged, and only as exactly "1": " 1", "true" and "0" all leave the
// channel stable. For example, no marker, not packaged and "1" gives preview, while the same value
// in a packaged build gives stable.
TEST(ReleaseChannel, MarkersDecideChannelAndIdentity) {
    const ChannelCase cases[] = {
        {"no marker", {false, false, false, std::nullopt}, "stable", "Corvale", "Corvale Studio",
         "Corvale.Studio.Desktop"},
        {"packaged, no marker", {false, false, true, std::nullopt}, "stable", "Corvale",
         "Corvale Studio", "Corvale.Studio.Desktop"},
        {"preview marker", {true, false, true, std::nullopt}, "preview", "Corvale Preview",
         "Corvale Studio Preview", "Corvale.Studio.Preview"},
        {"environment in a development build", {false, false, false, "1"}, "preview",
         "Corvale Preview", "Corvale Studio Preview", "Corvale.Studio.Preview"},
        {"environment never makes a packaged build a preview", {false, false, true, "1"}, "stable",
         "Corvale", "Corvale Studio", "Corvale.Studio.Desktop"},
        {"environment must be exactly 1", {false, false, false, "true"}, "stable", "Corvale",
         "Corvale Studio", "Corvale.Studio.Desktop"},
        {"environment 0", {false, false, false, "0"}, "stable", "Corvale", "Corvale Studio",
         "Corvale.Studio.Desktop"},
        {"environment with spaces", {false, false, false, " 1"}, "stable", "Corvale",
         "Corvale Studio", "Corvale.Studio.Desktop"},
        {"manual marker", {false, true, true, std::nullopt}, "manual_unsigned", "Corvale Manual",
         "Corvale Studio", "Corvale.Studio.Manual"},
        {"manual marker wins over the environment", {false, true, false, "1"}, "manual_unsigned",
         "Corvale Manual", "Corvale Studio", "Corvale.Studio.Manual"},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ReleaseIdentity id = resolve_release_identity(c.markers);
        EXPECT_EQ(id.channel, c.channel);
        EXPECT_EQ(id.app_name, c.app_name);
        EXPECT_EQ(id.app_full_name, c.full_name);
        EXPECT_EQ(id.app_user_model_id, c.model_id);
        EXPECT_EQ(id.org_name, "Corvale Studio");
        // The flags must agree with the channel text in every row, so code may test either.
        // Automatic updates are off for the manual channel alone.
        EXPECT_EQ(id.is_preview, id.channel == "preview");
        EXPECT_EQ(id.is_manual_unsigned, id.channel == "manual_unsigned");
        EXPECT_EQ(id.automatic_updates_enabled, !id.is_manual_unsigned);
        EXPECT_EQ(id.packaged, c.markers.packaged);
    }
}

// Two markers contradict each other, so resolving must throw instead of preferring one. This holds
// whether or not the build is packaged, and the environment value does not rescue it.
TEST(ReleaseChannel, TwoMarkersFail) {
    for (const bool packaged : {false, true}) {
        try {
            resolve_release_identity({true, true, packaged, "1"});
            ADD_FAILURE() << "a build with both markers was accepted";
        } catch (const InvalidValueError& e) {
            // The exact text is fixed here, so rewording the message means changing this test too.
            EXPECT_STREQ(e.what(), "A build cannot use two release channels.");
        }
    }
}

// The application name must differ while the organisation stays the same: "Corvale" against
// "Corvale Preview", both under "Corvale Studio".
TEST(ReleaseChannel, SideBySideBuildsUseDifferentStoresOfOneOrganisation) {
    const ReleaseIdentity stable = resolve_release_identity({});
    const ReleaseIdentity preview = resolve_release_identity({true, false, true, std::nullopt});
    EXPECT_NE(stable.app_name, preview.app_name);
    EXPECT_EQ(stable.org_name, preview.org_name);
}

TEST(ReleaseChannel, ProcessValuesAreComputedOnceFromThisBuild) {
    // Resolved again from the current markers, so this must happen before the environment is
    // changed further down; afterwards the two sides could differ.
    const ReleaseIdentity expected = resolve_release_identity(current_release_markers());
    EXPECT_EQ(CHANNEL(), expected.channel);
    EXPECT_EQ(APP_NAME(), expected.app_name);
    EXPECT_EQ(APP_FULL_NAME(), expected.app_full_name);
    EXPECT_EQ(ORG_NAME(), expected.org_name);
    EXPECT_EQ(APP_USER_MODEL_ID(), expected.app_user_model_id);
    EXPECT_EQ(IS_PREVIEW(), expected.is_preview);
    EXPECT_EQ(IS_MANUAL_UNSIGNED(), expected.is_manual_unsigned);
    EXPECT_EQ(AUTOMATIC_UPDATES_ENABLED(), expected.automatic_updates_enabled);
    EXPECT_EQ(IS_PACKAGED_BUILD(), expected.packaged);
    // The test program runs from the build tree, which is not an installed one.
    EXPECT_FALSE(installed_prefix().has_value());
    // Fixed for the life of the process: a later change of the environment
    // does not move the channel.
    const std::string before = CHANNEL();
    const char* set_before = std::getenv("CORVALE_PREVIEW");
    // The value is copied at once because setenv may invalidate the pointer from getenv. The
    // optional keeps "not set" apart from "set to an empty text", so the end of the test can
    // restore either state.
    const std::optional<std::string> saved =
        set_before ? std::optional<std::string>(set_before) : std::nullopt;
    ::setenv("CORVALE_PREVIEW", before == "preview" ? "0" : "1", 1);
    // The environment now asks for the opposite of the current channel, so a value worked out
    // again on each call could change here. This is a non-fatal check on purpose of order: the
    // lines that restore the environment still run if it fails.
    EXPECT_EQ(CHANNEL(), before);
    if (saved)
        ::setenv("CORVALE_PREVIEW", saved->c_str(), 1);
    else
        ::unsetenv("CORVALE_PREVIEW");
}

}  // namespace
}  // namespace corvale

namespace corvale {
namespace {

// The hosts are passed in, so the expected addresses do not depend on how this build was
// configured.
TEST(UpdateEndpoints, AddressesFollowTheChannelAndTheConfiguredHosts) {
    const UpdateEndpoints hosts{"site.test", "files.test"};
    // Each channel reads its own manifest, so a release published for one is not offered to the
    // others through a shared file.
    EXPECT_EQ(manifest_url_for("stable", hosts), "https://site.test/api/version.json");
    EXPECT_EQ(manifest_url_for("preview", hosts), "https://site.test/api/preview-version.json");
    EXPECT_EQ(manifest_url_for("manual_unsigned", hosts), "https://site.test/api/manual-release.json");
    EXPECT_EQ(download_page_url_for(hosts), "https://site.test/#download");
    EXPECT_EQ(trusted_manifest_hosts_for(hosts), (std::vector<std::string>{"site.test", "www.site.test"}));
    EXPECT_EQ(trusted_download_hosts_for(hosts), (std::vector<std::string>{"files.test"}));
    // The version appears twice, as a folder and inside the file name, with the second argument as
    // a folder between them.
    EXPECT_EQ(manual_installer_url_for("1.2.3", "ab12", hosts),
              "https://files.test/manual/1.2.3/ab12/CorvaleStudioManual-1.2.3-Setup.exe");
}

TEST(UpdateEndpoints, UnconfiguredBuildNamesOnlyReservedHosts) {
    // The test build keeps the defaults: nothing may point at a real host.
    const auto ends_with_example = [](const std::string& host) {
        const std::string suffix = ".example";
        // The strict size comparison rejects a bare ".example" with no name in front. It also has
        // to come first, since the subtraction would wrap around for a host shorter than the
        // suffix.
        return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    EXPECT_TRUE(ends_with_example(build_update_endpoints().website_host));
    EXPECT_TRUE(ends_with_example(build_update_endpoints().download_host));
    // The process-wide address must come from the same function, fed with this build's own channel
    // and hosts.
    EXPECT_EQ(VERSION_MANIFEST_URL(), manifest_url_for(CHANNEL(), build_update_endpoints()));
}

}  // namespace
}  // namespace corvale
