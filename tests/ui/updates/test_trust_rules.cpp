// The pure rules of the update check: trusted addresses, version keys,
// manifest reading, the manual-unsigned release form, install scope and the
// publisher report.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "ui/updates/installer.h"
#include "ui/updates/update_info.h"

namespace corvale::updates {
namespace {

// Pins down the decisions of the update check without any network access: which addresses are
// accepted, which version is newer, what a manifest yields, how the installer is started and when
// a publisher is approved. Small builders supply a valid configuration or manifest, and the tests
// then change one detail at a time, mostly in tables whose text names the failing row. Reading a
// manifest and allowing its download are separate steps, so a record can exist that must not be
// installed. This environment creates the Qt core application before the first test runs.
class QtCore : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt allows one application object per process, and another test source in the same
        // program may already have made it.
        if (QCoreApplication::instance() != nullptr) return;
        // Qt keeps references to argc and argv for as long as the application lives, so they must
        // outlast this function.
        static int argc = 1;
        static char name[] = "corvale_updates_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
};
// The variable exists only so that the registration runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the environment object.
const auto* const qt_core = ::testing::AddGlobalTestEnvironment(new QtCore);

// The first endpoint serves manifests and pages, the second serves downloads; the address tests
// depend on the two being different hosts. Each call returns a fresh value, so a test may change
// its copy freely.
UpdateConfig stable() {
    UpdateConfig c;
    c.channel = "stable";
    c.endpoints = {"corvale.test", "downloads.corvale.test"};
    c.version = "0.6.10";
    return c;
}

// Shares hosts and version with stable(), so a different result comes from the channel or the
// automatic update flag.
UpdateConfig manual() {
    UpdateConfig c = stable();
    c.channel = "manual_unsigned";
    c.automatic_updates_enabled = false;
    return c;
}

// As long as a SHA-256 in hex, and made of letters only, so that toUpper() really changes it in
// the case tests below.
const QString SHA = QString(64, 'a');

TEST(TrustedAddress, TableOfAddresses) {
    const QStringList hosts = {"corvale.test", "www.corvale.test"};
    const struct {
        const char* address;
        bool trusted;
    } cases[] = {
        {"https://corvale.test/api/version.json", true},
        {"  https://corvale.test/api/version.json  ", true},
        {"HTTPS://CORVALE.TEST/x", true},
        {"https://www.corvale.test/", true},
        {"https://corvale.test:443/x", true},
        {"https://corvale.test:8443/x", false},
        {"https://corvale.test:0/x", false},
        {"https://corvale.test:99999/x", false},
        {"https://corvale.test:abc/x", false},
        {"http://corvale.test/x", false},
        {"ftp://corvale.test/x", false},
        {"https://user@corvale.test/x", false},
        {"https://user:pw@corvale.test/x", false},
        {"https://@corvale.test/x", false},
        {"https://corvale.test@evil.test/x", false},
        {"https://corvale.test.evil.test/x", false},
        {"https://evilcorvale.test/x", false},
        {"https://corvale.test./x", false},
        {"https://corvale.test", false},
        {"https://corvale.test?x=1", false},
        {"https://corvale.test\\@evil.test/x", false},
        {"https://corvale.test/a b", false},
        {"//corvale.test/x", false},
        {"corvale.test/x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trusted_https_url(c.address, hosts, false), c.trusted) << c.address;

    // Downloads need the download host and a path ending in .exe in either case; pages need the
    // manifest host or its www form. A trusted host for one purpose is therefore not trusted for
    // the other.
    const UpdateConfig config = stable();
    EXPECT_TRUE(is_trusted_download_url("https://downloads.corvale.test/v/Setup.EXE", config));
    EXPECT_FALSE(is_trusted_download_url("https://downloads.corvale.test/v/Setup.msi", config));
    EXPECT_FALSE(is_trusted_download_url("https://corvale.test/v/Setup.exe", config));
    EXPECT_FALSE(is_trusted_download_url("https://downloads.corvale.test.evil.test/Setup.exe", config));
    EXPECT_TRUE(is_trusted_page_url("https://www.corvale.test/#download", config));
    EXPECT_FALSE(is_trusted_page_url("https://downloads.corvale.test/", config));
}

TEST(TrustedAddress, BuildDefaultsAreReservedNames) {
    const UpdateConfig config = UpdateConfig::for_build();
    // Names under .example are reserved and belong to nobody, so a build without configured hosts
    // cannot reach a real server by accident.
    for (const QString& host : config.trusted_manifest_hosts() + config.trusted_download_hosts())
        EXPECT_TRUE(host.endsWith(".example")) << host.toStdString() << " (configure hosts explicitly)";
    EXPECT_EQ(config.user_agent(), "CorvaleStudio/" + config.version);
}

TEST(VersionKeys, Ordering) {
    // Parts compare as numbers, so 0.6.10 beats 0.6.9. When one key is the start of the other, the
    // longer one is newer, which puts 1.2.0 above 1.2. A release candidate suffix is dropped, so
    // 1.0.0rc1 equals 1.0.0 and is no update to it. A leading v makes the version unreadable: such
    // a candidate is never offered, but any readable version is newer than it. The last row has
    // parts of 30 digits, beyond what a 64-bit integer holds.
    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        {"0.6.10", "0.6.9", true},   {"0.6.9", "0.6.10", false}, {"1.2.0", "1.2", true},
        {"1.2", "1.2.0", false},     {"1.0.0rc1", "1.0.0", false}, {"1.0.1rc1", "1.0.0", true},
        {"0.6.10", "0.6.10", false}, {"v1.0.0", "0.0.1", false},  {"0.0.1", "v9", true},
        {" 0.7.0 ", "0.6.10", true}, {"00.7", "0.6", true},
        {"1.123456789012345678901234567890", "1.123456789012345678901234567889", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    // Text of 65 characters is refused whole, although every character is a digit.
    EXPECT_TRUE(parse_version(QString(65, '1')).empty());
    EXPECT_EQ(parse_version("1.0.0rc1"), (VersionKey{"1", "0", "0"}));
    // Reading stops at the first part that does not start with a digit, and the later 3 is not
    // picked up.
    EXPECT_EQ(parse_version("2.x.3"), (VersionKey{"2"}));
}

TEST(Manifest, StableFields) {
    const UpdateConfig config = stable();
    // Three fields arrive in a form that must be normalised: the hash in upper case, the size as
    // quoted text, and a page address on a foreign host.
    auto info = parse_manifest(R"({"version": "0.7.0", "url": "https://downloads.corvale.test/r/CorvaleStudio-0.7.0-Setup.exe",
        "notes": "Fixes", "sha256": ")" + SHA.toUpper().toUtf8() + R"(", "size_bytes": "2000000",
        "page_url": "https://evil.test/#download"})",
                               config);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.7.0");
    EXPECT_EQ(info->sha256, SHA);
    EXPECT_EQ(info->size_bytes, 2000000);
    // The foreign page address does not make the manifest fail; it is replaced by the page on the
    // manifest host.
    EXPECT_EQ(info->page_url, "https://corvale.test/#download");
    EXPECT_EQ(info->channel, "stable");
    EXPECT_TRUE(downloadable(*info, config));
    EXPECT_FALSE(browser_downloadable(*info, config));

    // An old-style manifest: version only.
    info = parse_manifest(R"({"version": 7})", config);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "7");
    // Without a download address the record points at the page, so the user still has somewhere to
    // go.
    EXPECT_EQ(info->url, "https://corvale.test/#download");
    EXPECT_FALSE(downloadable(*info, config));

    // Fractions are cut toward zero, so 12.9 gives 12 and -3.5 gives -3. A quoted number is read
    // after trimming, while other types, other text and values too large for qint64 give 0 and
    // leave the manifest valid.
    const struct {
        const char* size;
        qint64 expected;
    } sizes[] = {{"12.9", 12}, {"-3.5", -3}, {"\"word\"", 0}, {"\" 42 \"", 42}, {"null", 0}, {"[1]", 0}, {"1e300", 0}};
    for (const auto& s : sizes) {
        info = parse_manifest(QByteArray(R"({"version": "1.0.0", "size_bytes": )") + s.size + "}", config);
        ASSERT_TRUE(info) << s.size;
        EXPECT_EQ(info->size_bytes, s.expected) << s.size;
    }
}

TEST(Manifest, RefusedForms) {
    const UpdateConfig config = stable();
    // The last entry is a JSON object whose version is not valid UTF-8. The one before it is well
    // formed but belongs to another channel.
    const char* refused[] = {
        "", "not json", "[1, 2]", "\"0.7.0\"", "{}", R"({"version": null})",
        R"({"version": "0.7.0", "channel": "preview"})", "{\"version\": \"\xff\xfe\"}",
    };
    for (const char* body : refused) EXPECT_FALSE(parse_manifest(body, config)) << body;

    UpdateConfig preview = config;
    preview.channel = "preview";
    EXPECT_FALSE(parse_manifest(R"({"version": "0.7.0"})", preview));  // no channel means stable
    const auto info = parse_manifest(R"({"version": "0.7.0", "channel": "preview"})", preview);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channel, "preview");

    // A placeholder hash gives a record, but one the program must not install.
    const auto placeholder = parse_manifest(
        R"({"version": "0.7.0", "url": "https://downloads.corvale.test/a.exe", "sha256": "TO-BE-FILLED"})", config);
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(downloadable(*placeholder, config));
    // The same holds for a hash that is valid hex but too short: its length matters when the
    // download is allowed, not when the manifest is read.
    const auto short_hash = parse_manifest(
        R"({"version": "0.7.0", "url": "https://downloads.corvale.test/a.exe", "sha256": "abc123"})", config);
    ASSERT_TRUE(short_hash);
    EXPECT_FALSE(downloadable(*short_hash, config));
}

// Returns a manifest that the manual channel accepts unless an argument spoils it. The schema is
// inserted without quotes, so a caller can pass true or a quoted "1" to change its JSON type.
QByteArray manual_manifest(const QString& version, const QString& sha, qint64 size, const QString& schema = "1",
                           const QString& url_override = {}) {
    // Version and hash are repeated inside the address. Building it from the arguments keeps the
    // two in step, so a bad version or hash is not hidden behind an address mismatch.
    const QString url = url_override.isEmpty()
                            ? "https://downloads.corvale.test/manual/" + version + "/" + sha +
                                  "/CorvaleStudioManual-" + version + "-Setup.exe"
                            : url_override;
    // The four texts are filled in by one call, so a percent sign inside one of them is not taken
    // for a marker. The size then takes the remaining %5.
    return QString(R"({"channel": "manual_unsigned", "schema_version": %1, "signing_status": "unsigned",
        "update_mode": "manual_only", "version": "%2", "sha256": "%3", "download_url": "%4",
        "artifact": "CorvaleStudioManual-%2-Setup.exe", "size_bytes": %5})")
        .arg(schema, version, sha, url)
        .arg(size)
        .toUtf8();
}

TEST(Manifest, ManualUnsignedChannel) {
    const UpdateConfig config = manual();
    const auto good = parse_manifest(manual_manifest("1.2.3", SHA, 1048576), config);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->channel, "manual_unsigned");
    // This channel is the reverse of stable: the browser may fetch the file, the program may not.
    EXPECT_TRUE(browser_downloadable(*good, config));
    EXPECT_FALSE(downloadable(*good, config));
    // Both upper limits are inclusive: 65535 for a version part and 1073741824 bytes, which is 1
    // GiB. The manifest above sits exactly on the lower size limit of 1048576 bytes, 1 MiB.
    EXPECT_TRUE(parse_manifest(manual_manifest("0.65535.0", SHA, 1073741824), config));

    // Each row but the last spoils one property of a valid manifest. The replacements are picked
    // to hit one place: "unsigned" with both quotes does not match inside "manual_unsigned", and
    // the artifact text includes the following size key, so the address ending in the same file
    // name stays untouched.
    const struct {
        const char* why;
        QByteArray body;
    } refused[] = {
        {"too small", manual_manifest("1.2.3", SHA, 1048575)},
        {"too large", manual_manifest("1.2.3", SHA, 1073741825)},
        {"upper-case hash", manual_manifest("1.2.3", SHA.toUpper(), 2000000)},
        {"leading zero", manual_manifest("1.02.3", SHA, 2000000)},
        {"part above 65535", manual_manifest("1.65536.3", SHA, 2000000)},
        {"two parts", manual_manifest("1.2", SHA, 2000000)},
        {"schema true", manual_manifest("1.2.3", SHA, 2000000, "true")},
        {"schema 2", manual_manifest("1.2.3", SHA, 2000000, "2")},
        {"schema text", manual_manifest("1.2.3", SHA, 2000000, "\"1\"")},
        {"size as real", manual_manifest("1.2.3", SHA, 2000000).replace("2000000", "2000000.0")},
        {"other host", manual_manifest("1.2.3", SHA, 2000000, "1",
                                       "https://evil.test/manual/1.2.3/" + SHA + "/CorvaleStudioManual-1.2.3-Setup.exe")},
        {"artifact", manual_manifest("1.2.3", SHA, 2000000).replace("-Setup.exe\", \"size", "-setup.exe\", \"size")},
        {"signed", manual_manifest("1.2.3", SHA, 2000000).replace("\"unsigned\"", "\"signed\"")},
        {"stable manifest", R"({"version": "1.2.3"})"},
    };
    for (const auto& c : refused) EXPECT_FALSE(parse_manifest(c.body, config)) << c.why;
}

TEST(Installer, FileNamesAndCommandLine) {
    const UpdateConfig config = stable();
    // The name comes from the path alone, so the query is dropped. An address without a file name
    // gets one built from the version.
    EXPECT_EQ(filename_for(make_update_info("1.0.0", "https://downloads.corvale.test/a/Setup-1.exe?sig=x", config)),
              "Setup-1.exe");
    EXPECT_EQ(filename_for(make_update_info("1.0.0", "https://downloads.corvale.test/", config)),
              "CorvaleStudio-1.0.0-Setup.exe");
    EXPECT_EQ(installer_arguments(QString("/CURRENTUSER")),
              (QStringList{"/CURRENTUSER", "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"}));
    // Without a known scope no flag is passed at all, rather than an empty argument.
    EXPECT_EQ(installer_arguments(std::nullopt), (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"}));
    EXPECT_EQ(uninstall_key(),
              "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{9F1B7C4E-2A6D-4E93-9C1A-CORVALEST}}_is1");
}

TEST(Installer, InstallScope) {
    const QString program = "C:/Programs/Corvale Studio/corvale-studio.exe";
    using O = std::optional<QString>;
    // An absent entry and an empty one differ: an empty text alone still selects /CURRENTUSER. If
    // just one entry is present it decides even when its folder does not match, as D:/Other does
    // for /ALLUSERS. With both present, the one holding the program wins, compared without regard
    // to case or a trailing slash. Folders must match as whole names, so C:/Programs/Corvale does
    // not hold a program in C:/Programs/Corvale Studio.
    const struct {
        const char* why;
        bool preview;
        bool windows;
        O cu;
        O lm;
        O expected;
    } cases[] = {
        {"preview always current user", true, false, O(), O(), O("/CURRENTUSER")},
        {"other systems: none", false, false, O("C:/Programs/Corvale Studio"), O(), O()},
        {"current user holds the program", false, true, O("C:/Programs/Corvale Studio"), O("D:/Other"), O("/CURRENTUSER")},
        {"machine holds the program", false, true, O("D:/Other"), O("c:/programs/corvale studio/"), O("/ALLUSERS")},
        {"only one hive present", false, true, O(), O("D:/Other"), O("/ALLUSERS")},
        {"present but empty", false, true, O(""), O(), O("/CURRENTUSER")},
        {"both present, neither holds it", false, true, O("D:/A"), O("D:/B"), O()},
        {"prefix of a name is no parent", false, true, O("C:/Programs/Corvale"), O("D:/B"), O()},
        {"none present", false, true, O(), O(), O()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(install_scope_flag(c.preview, c.windows, c.cu, c.lm, program), c.expected) << c.why;
}

TEST(Installer, PublisherReport) {
    // Upper case here and lower case in the report, so the accepted case also shows that letter
    // case is ignored.
    const QString signer = QString(64, 'B');
    const QByteArray good = R"({"status":"Valid","certificate_sha256":")" + QByteArray(64, 'b') + R"(","timestamped":true})";
    EXPECT_NO_THROW(judge_publisher_report(0, good, signer));
    // Most rows alter one thing in the good report. A failing exit code outweighs good output, and
    // the timestamp must be a JSON true, not text. Output that is not JSON has its own message,
    // whereas an array is valid JSON and counts as not approved.
    const struct {
        const char* why;
        int exit;
        QByteArray output;
        const char* message;
    } cases[] = {
        {"not json", 0, "oops", messages::PUBLISHER_CHECK_FAILED},
        {"failed script", 1, good, messages::PUBLISHER_NOT_APPROVED},
        {"not signed", 0, R"({"status":"NotSigned","certificate_sha256":"","timestamped":false})",
         messages::PUBLISHER_NOT_APPROVED},
        {"no timestamp", 0, QByteArray(good).replace("true", "false"), messages::PUBLISHER_NOT_APPROVED},
        {"timestamp as text", 0, QByteArray(good).replace("true", "\"true\""), messages::PUBLISHER_NOT_APPROVED},
        {"other certificate", 0, QByteArray(good).replace(QByteArray(64, 'b'), QByteArray(64, 'c')),
         messages::PUBLISHER_NOT_APPROVED},
        {"hash mismatch status", 0, QByteArray(good).replace("Valid", "HashMismatch"), messages::PUBLISHER_NOT_APPROVED},
        {"array", 0, "[]", messages::PUBLISHER_NOT_APPROVED},
    };
    for (const auto& c : cases) {
        try {
            judge_publisher_report(c.exit, c.output, signer);
            // Reached only if nothing was thrown, so a report that is wrongly accepted cannot pass
            // unnoticed.
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const PublisherVerificationError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.why;
        }
    }

    UpdateConfig config = stable();
    // Unset, too short, and the right length but not hex. The program path does not exist, yet the
    // error names the signer, so the setting is judged first.
    for (const QString& setting : {QString(), QString("abc"), QString(64, 'g')}) {
        config.trusted_signer_sha256 = setting;
        try {
            verify_publisher("/nonexistent.exe", config);
            ADD_FAILURE() << "accepted";
        } catch (const PublisherVerificationError& e) {
            EXPECT_STREQ(e.what(), messages::SIGNER_NOT_CONFIGURED);
        }
    }
#ifndef Q_OS_WIN
    // With a proper signer set, other systems still refuse, with a message of their own, because
    // the publisher cannot be checked there.
    config.trusted_signer_sha256 = signer;
    try {
        verify_publisher("/nonexistent.exe", config);
        ADD_FAILURE() << "accepted";
    } catch (const PublisherVerificationError& e) {
        EXPECT_STREQ(e.what(), messages::NO_PUBLISHER_CHECK);
    }
#endif
}

TEST(Installer, StagingFolder) {
    UpdateConfig config = stable();
    // The variable belongs to the whole process, so its value is kept and put back at the end. The
    // checks use EXPECT, which continues after a failure and so still reaches the restore.
    const QByteArray old = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", "/tmp/local-app-data");
    EXPECT_EQ(staging_dir(config), "/tmp/local-app-data/Corvale Studio/updates");
    config.is_preview = true;
    EXPECT_EQ(staging_dir(config), "/tmp/local-app-data/Corvale Studio Preview/updates");
    // An empty value counts as unset and leads to the fallback folder.
    qputenv("LOCALAPPDATA", "");
    EXPECT_TRUE(staging_dir(config).endsWith("/AppData/Local/Corvale Studio Preview/updates"));
    // A null array means the variable was not set before, which differs from being set to an empty
    // text.
    if (old.isNull())
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", old);
}

}  // namespace
}  // namespace corvale::updates
