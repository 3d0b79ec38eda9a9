// The property layer compiled without the CoolProp library, as a build on a
// machine without it: the built-in models take over.

#include <gtest/gtest.h>

#include "core/common/errors.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale {
namespace {

// Checks that a build lacking CoolProp says so and still serves fluids. The load info must carry a
// reason, direct use of the library must throw its own exception type, and get_backend must go to
// the built-in models or refuse the name with an explanation. No switch is set here, unlike a run
// that only pretends the library is absent.
TEST(WithoutCoolPropLibrary, LoadFailureIsReported) {
    EXPECT_FALSE(coolprop_available());
    const CoolPropLoadInfo& info = coolprop_load_info();
    EXPECT_FALSE(info.available);
    EXPECT_NE(info.error.find("CoolProp"), std::string::npos) << info.error;
    EXPECT_THROW(CoolPropBackend("Water"), CoolPropUnavailableError);
    EXPECT_THROW(coolprop_fluids_list(), CoolPropUnavailableError);
}

TEST(WithoutCoolPropLibrary, BuiltInModelsServeTheFallbackNames) {
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(available_fluids(),
              (std::vector<std::string>{"Water", "Air", "Nitrogen", "Helium", "Carbon Dioxide", "Sodium"}));
    struct Case {
        const char* fluid;
        const char* name;
    };
    // Covers each of the three built-in model families at least once.
    for (const Case& c : {Case{"Water", "Approximate water/steam"}, Case{"Carbon Dioxide", "Ideal-gas / Carbon Dioxide"},
                          Case{"Air", "Ideal-gas / Air"}, Case{"Sodium", "Incompressible / Sodium"}}) {
        EXPECT_EQ(get_backend(c.fluid)->name(), c.name);
    }
    try {
        get_backend("R134a");
        // Reached only if get_backend returned a backend for a name that has no built-in model.
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Unrecognized fluid 'R134a'. Without CoolProp installed, Corvale Studio only has built-in "
                     "property models for: Water, Air, Nitrogen, Helium, Carbon Dioxide, Sodium. Install CoolProp "
                     "for real-fluid coverage of other fluids, or choose one of the supported fluid names above.");
    }
}

}  // namespace
}  // namespace corvale
