// Sweeps that run the real network solver on the examples. Reference figures
// come from independent hand calculations of the same cycles with CoolProp 7.2
// (h from (P, T), (P, s) and saturation).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/analysis/sweep.h"
#include "core/control/calculation_control.h"
#include "core/model/examples.h"
#include "core/model/project.h"

namespace corvale {
namespace {

// One row of expected results per boiler outlet temperature. The rows must stay in the order of
// the sweep, because the test pairs them with the points by index.
struct Reference {
    double t_out_C, net_work_kW, efficiency, heat_input_kW;
};

// Ideal Rankine 8 MPa / 8 kPa, 1.2 kg/s, by CoolProp directly.
constexpr Reference kReference[] = {
    {400.0, 1369.0329, 0.385754, 3548.9770},
    {480.0, 1509.8002, 0.397179, 3801.3112},
    {560.0, 1651.8710, 0.409184, 4036.9886},
};

// Each test gets its own freshly built project, so no sweep can depend on what another one did.
class RankineSweep : public ::testing::Test {
protected:
    // The label must match exactly. A missing one is recorded as a failure and a default parameter
    // is returned, since the fatal gtest macros can only be used in functions that return void.
    SweepParameter find(const std::string& label) const {
        for (const auto& p : discover_parameters(t1))
            if (p.label == label) return p;
        ADD_FAILURE() << "no parameter " << label;
        return {};
    }
    // The reference points into the given result, which must outlive it. Not finding the field
    // throws, because there is no element to refer to.
    const SweepOutput& output(const SweepResult& r, const std::string& field) const {
        for (const auto& o : r.outputs)
            if (o.field == field) return o;
        throw std::logic_error("no output " + field);
    }

    Project t1 = examples::build_t1_ideal_rankine();
};

TEST_F(RankineSweep, BoilerOutletTemperatureMatchesHandCalculation) {
    const SweepParameter t_out = find("Boiler: Outlet temperature");
    // The serialised project is kept as text, so a change to any saved field, not just the swept
    // one, shows up in the comparison.
    const std::string before = t1.to_dict().dump();
    // The empty list asks for the default outputs, which is why the summary fields can be found in
    // the result below. The three values are 400, 480 and 560, one per reference row.
    const auto result = run_sweep(t1, t_out, linspace(400, 560, 3), {});

    EXPECT_EQ(t1.to_dict().dump(), before);  // the base project is never changed
    ASSERT_EQ(result.points.size(), 3u);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.success_count(), 3u);
    // Starting from zero lets the first point pass the rising check with any positive efficiency.
    double previous_eff = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& point = result.points[i];
        const auto& ref = kReference[i];
        SCOPED_TRACE("T_out_C = " + std::to_string(ref.t_out_C));
        // Compared exactly, since the step of 80 and the sums 480 and 560 have no rounding error
        // in a double.
        EXPECT_EQ(point.value, ref.t_out_C);
        EXPECT_EQ(point.status, "Fully constrained") << point.message;
        const double net = point.outputs.at(output(result, "net_work_kW").key());
        const double eff = point.outputs.at(output(result, "thermal_efficiency").key());
        const double q_in = point.outputs.at(output(result, "heat_input_kW").key());
        // The tolerance is relative: for 1369.0329 kW it allows about 0.014 kW. The efficiency
        // below uses an absolute one instead.
        EXPECT_NEAR(net, ref.net_work_kW, 1e-5 * ref.net_work_kW);
        EXPECT_NEAR(eff, ref.efficiency, 5e-6);
        EXPECT_NEAR(q_in, ref.heat_input_kW, 1e-5 * ref.heat_input_kW);
        EXPECT_GT(eff, previous_eff);  // hotter throttle steam, better cycle
        previous_eff = eff;
        // A figure that does not apply to a power cycle still has its entry, holding NAN. With no
        // entry at all, at() would throw.
        EXPECT_TRUE(std::isnan(point.outputs.at(output(result, "refrigeration_COP").key())));
    }
    EXPECT_EQ(result.series(output(result, "net_work_kW")).size(), 3u);
}

TEST_F(RankineSweep, NetWorkScalesWithLoopMassFlow) {
    const auto result = run_sweep(t1, find("Loop 1: mass flow"), {1.2, 2.4, 3.6}, {});
    // Must stop the test on failure, because series() leaves out failed points and the indexes
    // below would then be out of range.
    ASSERT_EQ(result.success_count(), 3u);
    const auto net = result.series(default_outputs()[0]);
    ASSERT_EQ(net.size(), 3u);
    // Row 1 is the 480 °C case, so this also requires the unchanged example to run its boiler at
    // that temperature with 1.2 kg/s.
    EXPECT_NEAR(net[0].second, kReference[1].net_work_kW, 1e-5 * kReference[1].net_work_kW);
    // Work is proportional to the flow: 2.4 / 1.2 gives the ratio 2 and 3.6 / 1.2 the ratio 3.
    EXPECT_NEAR(net[1].second / net[0].second, 2.0, 1e-6);
    EXPECT_NEAR(net[2].second / net[0].second, 3.0, 1e-6);
    const auto eff = result.series(default_outputs()[1]);
    EXPECT_NEAR(eff[0].second, eff[2].second, 1e-6);  // efficiency does not depend on the flow
}

// Vapour compression T5 (R134a, 240 kPa evaporator, 5 °C outlet, compressor
// eta 0.78, saturated liquid leaving the condenser, 0.045 kg/s): COP and
// compressor work against the condenser pressure, by CoolProp directly.
TEST(RefrigerationSweep, CopFallsWithCondenserPressureAsHandCalculated) {
    struct Ref {
        double p_out_kPa, cop, compressor_work_kW;
    };
    // Compressor work is negative because the cycle takes it in. COP times its size is the heat
    // absorbed in the evaporator: 4.759189 * 1.520493 is about 7.24 kW at 800 kPa, and it falls to
    // about 5.81 kW at 1400 kPa. So the COP drops both from more work and from less cooling.
    constexpr Ref kRef[] = {{800.0, 4.759189, -1.520493},
                            {1000.0, 3.706004, -1.808699},
                            {1200.0, 3.049248, -2.044023},
                            {1400.0, 2.589838, -2.242324}};
    const Project t5 = examples::build_t5_vcr_r134a();
    SweepParameter p_out;
    for (const auto& p : discover_parameters(t5))
        if (p.label == "Compressor: Outlet pressure") p_out = p;
    SweepOutput cop, work;
    for (const auto& o : discover_outputs(t5)) {
        if (o.field == "refrigeration_COP") cop = o;
        if (o.label == "Compressor: Work") work = o;
    }
    // Confirms that the label search ended on a component figure before its key is used to read
    // values.
    ASSERT_EQ(work.source, "component");
    // Four values from 800 to 1400 step by 200, which matches the reference rows index by index.
    // The two outputs are named explicitly, one from the cycle summary and one from a component.
    const auto result = run_sweep(t5, p_out, linspace(800, 1400, 4), {cop, work});
    ASSERT_EQ(result.success_count(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("P_out_kPa = " + std::to_string(kRef[i].p_out_kPa));
        EXPECT_EQ(result.points[i].value, kRef[i].p_out_kPa);
        EXPECT_NEAR(result.points[i].outputs.at(cop.key()), kRef[i].cop, 1e-5);
        EXPECT_NEAR(result.points[i].outputs.at(work.key()), kRef[i].compressor_work_kW, 1e-5);
    }
}

// Every figure offered for recording must be one the engine can read back:
// a name mismatch between the offered outputs and the reader would show up
// as a column that is empty at every point.
TEST(DiscoverOutputs, EveryOfferedFigureReadsBackFromARealSolve) {
    struct Case {
        const char* id;
        std::vector<std::string> present_optionals;  // "{name}:{field}" that must have a value
    };
    const std::vector<Case> cases{
        {"T1", {"State 2:x"}},  // wet turbine exhaust
        {"F1", {"Main DN100:reynolds", "Main DN100:friction_factor", "Main DN100:minor_loss_K",
                "90deg Bend:reynolds", "90deg Bend:minor_loss_K", "Branch DN80:friction_factor"}},
        {"F4", {"Nozzle:velocity_out_m_s", "Diffuser:velocity_out_m_s"}},
        {"T5", {"refrigeration_COP", "State 4:x"}},
    };
    // These fields may be NAN for some elements or cycles, so they are checked just where a case
    // lists them. A field not named here must be finite in every example, so a new optional field
    // has to be added to this list.
    const std::vector<std::string> optional_fields{"x", "velocity_out_m_s", "reynolds", "friction_factor",
                                                   "minor_loss_K", "refrigeration_COP", "thermal_efficiency"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Project project = examples::find_example(c.id)->build();
        const auto outputs = discover_outputs(project);
        // A sweep of a single value, used as a plain solve. The value is the first loop's own
        // flow, so this relies on the first discovered parameter being that flow; the project is
        // then solved at its normal conditions.
        const auto result = run_sweep(project, discover_parameters(project).front(), {project.loops[0].mass_flow_kg_s},
                                      outputs);
        ASSERT_EQ(result.success_count(), 1u) << result.points.at(0).message;
        const auto& values = result.points[0].outputs;
        std::map<std::string, double> by_name;  // "{owner name}:{field}" or the summary key
        for (const auto& o : outputs) {
            // The last ": " is used, so an owner name that itself contains one stays whole:
            // "Compressor: Work" gives "Compressor". A label without it is kept complete, which
            // does no harm for summary outputs because they are filed by field alone.
            const std::string owner = o.label.substr(0, o.label.rfind(": "));
            // Reading with at() makes an offered output that the sweep did not record end the
            // test, instead of passing as an empty value.
            by_name[o.source == "summary" ? o.field : owner + ":" + o.field] = values.at(o.key());
            const bool optional =
                std::find(optional_fields.begin(), optional_fields.end(), o.field) != optional_fields.end();
            if (!optional) {
                EXPECT_TRUE(std::isfinite(values.at(o.key()))) << o.label;
            }
        }
        for (const auto& name : c.present_optionals) {
            // Must come before the lookup with brackets, which would insert 0.0 for an unknown
            // name, and 0.0 passes the finite check.
            ASSERT_TRUE(by_name.count(name)) << name << " is not offered";
            EXPECT_TRUE(std::isfinite(by_name[name])) << name;
        }
    }
}

TEST_F(RankineSweep, InvalidPointIsRecordedAndTheSweepGoesOn) {
    // An efficiency of 1.5 is above the possible maximum of 1. It sits between two valid values to
    // show that the failure neither ends the sweep nor spoils the point after it.
    const auto result = run_sweep(t1, find("Pump: Isentropic efficiency"), {1.0, 1.5, 0.9}, {});
    ASSERT_EQ(result.points.size(), 3u);
    EXPECT_TRUE(result.points[0].success);
    EXPECT_FALSE(result.points[1].success);
    EXPECT_EQ(result.points[1].status, "Invalid input");
    // The recorded figures of a failed point hold NAN, so no number from the point before can be
    // mistaken for its result.
    for (const auto& [key, value] : result.points[1].outputs) EXPECT_TRUE(std::isnan(value)) << key;
    EXPECT_TRUE(result.points[2].success);
    EXPECT_EQ(result.success_count(), 2u);
}

TEST_F(RankineSweep, CancellingDuringTheSecondSolveKeepsTheFirstPoint) {
    // The receiver has to cancel the control that owns it, so it goes through this pointer, which
    // must be set before the sweep starts reporting.
    CalculationControl* self = nullptr;
    long completed = 0;
    CalculationControl control([&](const CalculationProgress& p) {
        // Reports of the "Sweep" phase update the count of finished points. Once it reads 1, the
        // next report of another phase comes from inside the second solve, and that one cancels.
        if (p.phase == "Sweep") completed = p.completed.value_or(0);
        else if (completed == 1) self->cancel();  // the solver is working on point 2
    });
    self = &control;
    // The cancellation must not leave run_sweep as an exception: it returns normally, with the
    // finished point kept and the half-solved one dropped.
    const auto result = run_sweep(t1, find("Boiler: Outlet temperature"), linspace(400, 560, 4), {}, &control);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.points.size(), 1u);
    EXPECT_TRUE(result.points[0].success);
    // Keeps the number asked for, not the number reached, so that the CSV can say "1 of 4".
    EXPECT_EQ(result.requested_count, 4u);
    const std::string csv = sweep_to_csv(result);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this prefix.
    EXPECT_EQ(csv.rfind("# Sweep cancelled: 1 of 4 requested points completed\r\n"
                        "Boiler: Outlet temperature [°C],success,status,Net work [kW],",
                        0),
              0u)
        << csv;
}

}  // namespace
}  // namespace corvale
