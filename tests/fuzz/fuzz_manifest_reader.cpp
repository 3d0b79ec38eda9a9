// Fuzz target: the strict reading of a release manifest, for every channel.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "ui/updates/update_info.h"

// Runs each input through parse_manifest three times, once per channel, and ignores the result, so
// what can turn up is a crash or an escaping exception.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvale::updates;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const char* channel : {"stable", "preview", "manual_unsigned"}) {
        UpdateConfig config;
        config.channel = channel;
        config.is_preview = config.channel == "preview";
        // Of the three channels, manual_unsigned alone turns automatic updates off.
        config.automatic_updates_enabled = config.channel != "manual_unsigned";
        config.version = "0.6.10";
        (void)parse_manifest(body, config);
    }
    return 0;
}
