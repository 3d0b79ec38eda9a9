// Initial guess and component figures of a loop.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/common/errors.h"
#include "core/solver/hydraulics.h"
#include "core/solver/loop_system.h"
#include "core/solver/property_values.h"

namespace corvale::solver {
namespace {

using Opt = std::optional<double>;

bool is_heater(const std::string& kind) { return kind == "Boiler" || kind == "Heater" || kind == "Evaporator"; }
bool is_cooler(const std::string& kind) { return kind == "Cooler" || kind == "Condenser"; }
bool sets_outlet_pressure(const std::string& kind) {
    return kind == "Pump" || kind == "Nozzle" || kind == "Turbine" || kind == "Diffuser" || kind == "Throttle" ||
           kind == "Compressor";
}
bool drops_pressure(const std::string& kind) {
    return kind == "Bend" || kind == "Pipe" || is_heater(kind) || is_cooler(kind) || kind == "Heat Exchanger";
}

std::optional<double> finite_or_none(double v) { return std::isfinite(v) ? Opt{v} : std::nullopt; }

}  // namespace

std::vector<double> LoopSystem::initial_guess() {
    report("Initial guess");
    check_cancelled();
    const FluidBackend& be = *backend_;

    const double default_m = std::max(loop_ ? loop_->mass_flow_kg_s : 1.0, 1e-08);
    double default_h = 500.0;
    try {
        default_h = be.h_pt(100.0, 50.0);
    } catch (const CalculationCancelled&) {
        throw;
    } catch (const std::exception&) {
    }

    std::vector<double> x(3 * connections_.size());
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        check_cancelled();
        x[3 * i] = 100.0;
        x[3 * i + 1] = default_h;
        x[3 * i + 2] = default_m;
    }
    bool changed = false;
    const auto store = [&](double& slot, double value) {
        if (slot != value) changed = true;
        slot = value;
    };
    const auto set_edge = [&](int edge, Opt p, Opt h, Opt m) {
        if (p && std::isfinite(*p)) store(x[3 * edge], std::max(*p, 0.05));
        if (h && std::isfinite(*h)) store(x[3 * edge + 1], *h);
        if (m && std::isfinite(*m)) store(x[3 * edge + 2], std::max(*m, 1e-08));
    };

    for (const Component& c : components_) {
        check_cancelled();
        try {
            const auto [in, out] = component_edges(c);
            const Value& props = c.properties;
            if (c.kind == "Source") {
                const double p = prop_real(props, "P_out_kPa", 100.0);
                const double t = prop_real(props, "T_out_C", 25.0);
                const double m = prop_real(props, "mass_flow_kg_s", 1.0);
                double h = default_h;
                try {
                    h = be.h_pt(p, t);
                } catch (const CalculationCancelled&) {
                    throw;
                } catch (const std::exception&) {
                }
                set_edge(out[0], p, h, m);
            } else if (sets_outlet_pressure(c.kind)) {
                set_edge(out[0], prop_real(props, "P_out_kPa", 100.0), std::nullopt, std::nullopt);
            }
        } catch (const CalculationCancelled&) {
            throw;
        } catch (const std::exception&) {
            // An unreadable setting leaves the default start values.
        }
    }

    // A sweep that changes nothing would repeat itself in every later sweep:
    // stopping there gives the same guess.
    for (int sweep = 0; sweep < 12; ++sweep) {
        if (sweep > 0 && !changed) break;
        changed = false;
        for (const Component& c : components_) {
            check_cancelled();
            tick();
            if (c.kind == "Sink" || c.kind == "Source") continue;
            try {
                const auto [in, out] = component_edges(c);
                const Value& props = c.properties;
                const auto P = [&](int e) { return x[3 * e]; };
                const auto H = [&](int e) { return x[3 * e + 1]; };
                const auto M = [&](int e) { return x[3 * e + 2]; };
                if (c.kind == "Recuperator") {
                    const int hi = in[0], ci = in[1];
                    double q = 0.0;
                    try {
                        q = recuperator_duty(be, P(hi), H(hi), M(hi), P(ci), H(ci), M(ci), props);
                    } catch (const CalculationCancelled&) {
                        throw;
                    } catch (const std::exception&) {
                        const double eps = std::clamp(prop_real(props, "effectiveness", 0.8), 0.0, 1.0);
                        q = eps * std::max(0.0, std::min(std::abs(M(hi)), std::abs(M(ci))) * (H(hi) - H(ci)));
                    }
                    const double phi = P(hi), hhi = H(hi), mhi = M(hi), pci = P(ci), hci = H(ci), mci = M(ci);
                    set_edge(out[0], phi - prop_real(props, "hot_pressure_drop_kPa", 0.0),
                             hhi - q / std::max(std::abs(mhi), 1e-08), mhi);
                    set_edge(out[1], pci - prop_real(props, "cold_pressure_drop_kPa", 0.0),
                             hci + q / std::max(std::abs(mci), 1e-08), mci);
                } else if (c.kind == "Mixer") {
                    const int a = in[0], b = in[1];
                    const double m = M(a) + M(b);
                    const double p = std::min(P(a), P(b)) - prop_real(props, "pressure_drop_kPa", 0.0);
                    const double h = (H(a) * M(a) + H(b) * M(b)) / std::max(m, 1e-08);
                    set_edge(out[0], p, h, m);
                } else if (c.kind == "Splitter") {
                    const double f = prop_real(props, "split_fraction", 0.5);
                    const double dp = prop_real(props, "pressure_drop_kPa", 0.0);
                    const int i = in[0];
                    const double pi = P(i), hi = H(i), mi = M(i);
                    set_edge(out[0], pi - dp, hi, f * mi);
                    set_edge(out[1], pi - dp, hi, (1.0 - f) * mi);
                } else if (in.size() == 1 && out.size() == 1) {
                    const int i = in[0], o = out[0];
                    const double pi = P(i), hi = H(i);
                    double mi = M(i);
                    double po = P(o), ho = H(o);
                    const std::string& kind = c.kind;
                    if (drops_pressure(kind)) {
                        double dp = prop_real(props, "pressure_drop_kPa", 0.0);
                        if (kind == "Pipe" && prop_text(props, "pressure_model", "Specified") == "Darcy-Weisbach")
                            dp = pipe_drop(be, pi, hi, mi, props).value;
                        else if (kind == "Bend")
                            dp = bend_drop(be, pi, hi, mi, props);
                        po = std::max(0.05, pi - dp);
                    }
                    const std::string mode = prop_text(props, "outlet_mode", "Temperature");
                    const auto isentropic_h = [&] { return be.h_ps(po, be.state_ph(pi, hi).s_kJ_kgK); };
                    if (is_heater(kind)) {
                        if (mode == "Temperature")
                            ho = be.h_pt(po, prop_real(props, "T_out_C", 300.0));
                        else if (mode == "Quality")
                            ho = be.h_px(po, prop_real(props, "outlet_quality", 1.0));
                        else
                            ho = hi + prop_real(props, "efficiency", 1.0) * prop_real(props, "duty_kW", 0.0) /
                                          std::max(mi, 1e-08);
                        const double fixed = prop_real_or_zero(props, "mass_flow_kg_s");
                        if (fixed > 0.0) {
                            mi = fixed;
                            set_edge(i, std::nullopt, std::nullopt, fixed);
                        }
                    } else if (is_cooler(kind)) {
                        if (mode == "Temperature")
                            ho = be.h_pt(po, prop_real(props, "T_out_C", 30.0));
                        else if (mode == "Quality")
                            ho = be.h_px(po, prop_real(props, "outlet_quality", 0.0));
                        else
                            ho = hi - prop_real(props, "duty_kW", 0.0) / std::max(mi, 1e-08);
                    } else if (kind == "Heat Exchanger") {
                        ho = mode == "Duty" ? hi + prop_real(props, "duty_kW", 0.0) / std::max(mi, 1e-08)
                                            : be.h_pt(po, prop_real(props, "T_out_C", 200.0));
                    } else if (kind == "Turbine" || kind == "Nozzle") {
                        const double eta = prop_real(props, "eta_isentropic", kind == "Turbine" ? 0.88 : 0.9);
                        ho = hi - eta * (hi - isentropic_h());
                    } else if (kind == "Pump" || kind == "Diffuser" || kind == "Compressor") {
                        const double eta = prop_real(props, "eta_isentropic", kind == "Diffuser" ? 0.9 : 0.82);
                        ho = hi + (isentropic_h() - hi) / eta;
                    } else {
                        ho = hi;
                    }
                    set_edge(o, po, ho, mi);
                }
            } catch (const CalculationCancelled&) {
                throw;
            } catch (const std::exception&) {
                // Skipped for this sweep; its outlet keeps its values.
            }
        }
    }

    for (std::size_t i = 0; i < connections_.size(); ++i) {
        check_cancelled();
        const Connection& c = connections_[i];
        if (!c.constraints.is_object() || c.constraints.empty()) continue;
        const Value& k = c.constraints;
        const auto get = [&](const char* key) -> Opt {
            const auto it = k.find(key);
            if (it == k.end()) return std::nullopt;
            return to_real(*it, key);
        };
        try {
            const int e = static_cast<int>(i);
            const double p = get("P_kPa").value_or(x[3 * i]);
            const double m = get("mdot_kg_s").value_or(x[3 * i + 2]);
            double h = x[3 * i + 1];
            try {
                if (const Opt v = get("h_kJ_kg"))
                    h = *v;
                else if (const Opt t = get("T_C"))
                    h = be.h_pt(p, *t);
                else if (const Opt s = get("s_kJ_kgK"))
                    h = be.h_ps(p, *s);
                else if (const Opt q = get("x"))
                    h = be.h_px(p, *q);
            } catch (const CalculationCancelled&) {
                throw;
            } catch (const std::exception&) {
            }
            set_edge(e, p, h, m);
        } catch (const CalculationCancelled&) {
            throw;
        } catch (const std::exception&) {
            // Unreadable constraint values leave the stream as propagated.
        }
    }
    return x;
}

OrderedMap<ComponentResult> LoopSystem::component_results(const std::vector<double>& x) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const FluidBackend& be = *backend_;
    OrderedMap<ComponentResult> results;
    for (const Component& c : components_) {
        check_cancelled();
        ComponentResult r{c.id, c.name, c.kind};
        const auto [in, out] = component_edges(c);
        const auto P = [&](int e) { return x[3 * e]; };
        const auto H = [&](int e) { return x[3 * e + 1]; };
        const auto M = [&](int e) { return x[3 * e + 2]; };
        const std::string& kind = c.kind;
        if (kind == "Recuperator") {
            r.heat_kW = M(in[0]) * (H(out[0]) - H(in[0]));
            r.pressure_drop_kPa = P(in[0]) - P(out[0]);
        } else if (in.size() == 1 && !out.empty()) {
            const int i = in[0], o = out[0];
            const double pi = P(i), hi = H(i), mi = M(i), ho = H(o);
            r.pressure_drop_kPa = pi - P(o);
            if (is_heater(kind) || is_cooler(kind) || kind == "Heat Exchanger") {
                r.heat_kW = mi * (ho - hi);
            } else if (kind == "Turbine") {
                r.work_kW = mi * (hi - ho);
            } else if (kind == "Pump" || kind == "Compressor") {
                r.work_kW = -mi * (ho - hi);
            } else if (kind == "Pipe") {
                const FlowLoss loss = pipe_drop(be, pi, hi, mi, c.properties);
                r.reynolds = finite_or_none(loss.reynolds);
                r.friction_factor = finite_or_none(loss.friction_factor);
                const double k = prop_real_or_zero(c.properties, "minor_loss_K");
                if (k > 0.0) r.minor_loss_K = k;
                const double q_loss = std::max(0.0, prop_real_or_zero(c.properties, "heat_loss_kW"));
                if (q_loss > 0.0) r.heat_kW = -q_loss;
            } else if (kind == "Bend") {
                FlowLoss k{kNaN, kNaN, kNaN};
                try {
                    k = bend_K(be, pi, hi, mi, c.properties);
                } catch (const CalculationCancelled&) {
                    throw;
                } catch (const std::exception&) {
                }
                r.minor_loss_K = finite_or_none(k.value);
                r.reynolds = finite_or_none(k.reynolds);
                r.friction_factor = finite_or_none(k.friction_factor);
            } else if (kind == "Nozzle" || kind == "Diffuser") {
                const double vin = prop_real(c.properties, "inlet_velocity_m_s", 0.0);
                r.velocity_out_m_s = std::sqrt(std::max(0.0, vin * vin + 2000.0 * (hi - ho)));
            }
        }
        results.set(c.id, std::move(r));
    }
    return results;
}

}  // namespace corvale::solver
