// Initial guess and component figures of a loop.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "core/solver/hydraulics.h"
#include "core/solver/loop_system.h"
#include "core/solver/property_values.h"

namespace corvale::solver {
namespace {

using Opt = std::optional<double>;

// Models whose outlet pressure the guess derives from the inlet and a drop.
bool drops_pressure(KindModel model) {
    switch (model) {
        case KindModel::Heater:
        case KindModel::Cooler:
        case KindModel::HeatExchanger:
        case KindModel::Pipe:
        case KindModel::Bend:
            return true;
        case KindModel::Source:
        case KindModel::Sink:
        case KindModel::Expander:
        case KindModel::Compressor:
        case KindModel::Throttle:
        case KindModel::Recuperator:
        case KindModel::Mixer:
        case KindModel::Splitter:
        case KindModel::Decorative:
            return false;
    }
    return false;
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
            const KindDefinition& def = kind_definition(c.kind);
            const EquationFallbacks& fb = def.fallbacks;
            switch (def.seed) {
                case GuessSeed::Boundary: {
                    const double p = prop_real(props, "P_out_kPa", fb.P_out_kPa);
                    const double t = prop_real(props, "T_out_C", fb.T_out_C);
                    const double m = prop_real(props, "mass_flow_kg_s", fb.mass_flow_kg_s);
                    double h = default_h;
                    try {
                        h = be.h_pt(p, t);
                    } catch (const CalculationCancelled&) {
                        throw;
                    } catch (const std::exception&) {
                    }
                    set_edge(out[0], p, h, m);
                    break;
                }
                case GuessSeed::OutletPressure:
                    set_edge(out[0], prop_real(props, "P_out_kPa", fb.guess_P_out_kPa), std::nullopt, std::nullopt);
                    break;
                case GuessSeed::None:
                    break;
            }
        } catch (const CalculationCancelled&) {
            throw;
        } catch (const std::exception&) {
            // An unreadable setting leaves the default start values.
        }
    }

    // Outlet of a one-inlet, one-outlet component from its inlet: pressure by
    // drop (or the seeded set pressure), enthalpy by the kind's model. Throws
    // when a setting or a property call fails; the caller skips the component.
    const auto propagate_single_stream = [&](const Component& c, const KindDefinition& def, int i, int o) {
        const Value& props = c.properties;
        const EquationFallbacks& fb = def.fallbacks;
        const double pi = x[3 * i], hi = x[3 * i + 1];
        double mi = x[3 * i + 2];
        double po = x[3 * o], ho = x[3 * o + 1];
        if (drops_pressure(def.model)) {
            double dp = prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa);
            if (def.model == KindModel::Pipe && prop_text(props, "pressure_model", fb.pressure_model) == "Darcy-Weisbach")
                dp = pipe_drop(be, pi, hi, mi, props).value;
            else if (def.model == KindModel::Bend)
                dp = bend_drop(be, pi, hi, mi, props);
            po = std::max(0.05, pi - dp);
        }
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        const auto isentropic_h = [&] { return be.h_ps(po, be.state_ph(pi, hi).s_kJ_kgK); };
        switch (def.model) {
            case KindModel::Heater: {
                if (mode == "Temperature")
                    ho = be.h_pt(po, prop_real(props, "T_out_C", fb.T_out_C));
                else if (mode == "Quality")
                    ho = be.h_px(po, prop_real(props, "outlet_quality", fb.outlet_quality));
                else
                    ho = hi + prop_real(props, "efficiency", fb.efficiency) * prop_real(props, "duty_kW", fb.duty_kW) /
                                  std::max(mi, 1e-08);
                const double fixed = prop_real_or_zero(props, "mass_flow_kg_s");
                if (fixed > 0.0) {
                    mi = fixed;
                    set_edge(i, std::nullopt, std::nullopt, fixed);
                }
                break;
            }
            case KindModel::Cooler:
                if (mode == "Temperature")
                    ho = be.h_pt(po, prop_real(props, "T_out_C", fb.T_out_C));
                else if (mode == "Quality")
                    ho = be.h_px(po, prop_real(props, "outlet_quality", fb.outlet_quality));
                else
                    ho = hi - prop_real(props, "duty_kW", fb.duty_kW) / std::max(mi, 1e-08);
                break;
            case KindModel::HeatExchanger:
                ho = mode == "Duty" ? hi + prop_real(props, "duty_kW", fb.duty_kW) / std::max(mi, 1e-08)
                                    : be.h_pt(po, prop_real(props, "T_out_C", fb.T_out_C));
                break;
            case KindModel::Expander: {
                const double eta = prop_real(props, "eta_isentropic", fb.eta_isentropic);
                ho = hi - eta * (hi - isentropic_h());
                break;
            }
            case KindModel::Compressor: {
                const double eta = prop_real(props, "eta_isentropic", fb.eta_isentropic);
                ho = hi + (isentropic_h() - hi) / eta;
                break;
            }
            case KindModel::Throttle:
            case KindModel::Pipe:
            case KindModel::Bend:
            case KindModel::Source:
            case KindModel::Sink:
            case KindModel::Recuperator:
            case KindModel::Mixer:
            case KindModel::Splitter:
            case KindModel::Decorative:
                ho = hi;
                break;
        }
        set_edge(o, po, ho, mi);
    };

    // A sweep that changes nothing would repeat itself in every later sweep:
    // stopping there gives the same guess.
    for (int sweep = 0; sweep < 12; ++sweep) {
        if (sweep > 0 && !changed) break;
        changed = false;
        for (const Component& c : components_) {
            check_cancelled();
            tick();
            const KindDefinition& def = kind_definition(c.kind);
            const EquationFallbacks& fb = def.fallbacks;
            if (is_boundary(def.model)) continue;
            try {
                const auto [in, out] = component_edges(c);
                const Value& props = c.properties;
                const auto P = [&](int e) { return x[3 * e]; };
                const auto H = [&](int e) { return x[3 * e + 1]; };
                const auto M = [&](int e) { return x[3 * e + 2]; };
                switch (def.model) {
                    case KindModel::Recuperator: {
                        const int hi = in[0], ci = in[1];
                        double q = 0.0;
                        try {
                            q = recuperator_duty(be, P(hi), H(hi), M(hi), P(ci), H(ci), M(ci), props);
                        } catch (const CalculationCancelled&) {
                            throw;
                        } catch (const std::exception&) {
                            const double eps =
                                std::clamp(prop_real(props, "effectiveness", fb.effectiveness), 0.0, 1.0);
                            q = eps * std::max(0.0, std::min(std::abs(M(hi)), std::abs(M(ci))) * (H(hi) - H(ci)));
                        }
                        const double phi = P(hi), hhi = H(hi), mhi = M(hi), pci = P(ci), hci = H(ci), mci = M(ci);
                        set_edge(out[0], phi - prop_real(props, "hot_pressure_drop_kPa", fb.hot_pressure_drop_kPa),
                                 hhi - q / std::max(std::abs(mhi), 1e-08), mhi);
                        set_edge(out[1], pci - prop_real(props, "cold_pressure_drop_kPa", fb.cold_pressure_drop_kPa),
                                 hci + q / std::max(std::abs(mci), 1e-08), mci);
                        break;
                    }
                    case KindModel::Mixer: {
                        const int a = in[0], b = in[1];
                        const double m = M(a) + M(b);
                        const double p =
                            std::min(P(a), P(b)) - prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa);
                        const double h = (H(a) * M(a) + H(b) * M(b)) / std::max(m, 1e-08);
                        set_edge(out[0], p, h, m);
                        break;
                    }
                    case KindModel::Splitter: {
                        const double f = prop_real(props, "split_fraction", fb.split_fraction);
                        const double dp = prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa);
                        const int i = in[0];
                        const double pi = P(i), hi = H(i), mi = M(i);
                        set_edge(out[0], pi - dp, hi, f * mi);
                        set_edge(out[1], pi - dp, hi, (1.0 - f) * mi);
                        break;
                    }
                    case KindModel::Source:
                    case KindModel::Sink:
                    case KindModel::Heater:
                    case KindModel::Cooler:
                    case KindModel::HeatExchanger:
                    case KindModel::Expander:
                    case KindModel::Compressor:
                    case KindModel::Throttle:
                    case KindModel::Pipe:
                    case KindModel::Bend:
                    case KindModel::Decorative:
                        if (in.size() == 1 && out.size() == 1) propagate_single_stream(c, def, in[0], out[0]);
                        break;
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
        const KindDefinition& def = kind_definition(c.kind);
        if (def.figures == ResultFigures::RecuperatorHotSide) {
            r.heat_kW = M(in[0]) * (H(out[0]) - H(in[0]));
            r.pressure_drop_kPa = P(in[0]) - P(out[0]);
        } else if (in.size() == 1 && !out.empty()) {
            const int i = in[0], o = out[0];
            const double pi = P(i), hi = H(i), mi = M(i), ho = H(o);
            r.pressure_drop_kPa = pi - P(o);
            switch (def.figures) {
                case ResultFigures::Heat:
                    r.heat_kW = mi * (ho - hi);
                    break;
                case ResultFigures::WorkDelivered:
                    r.work_kW = mi * (hi - ho);
                    break;
                case ResultFigures::WorkAbsorbed:
                    r.work_kW = -mi * (ho - hi);
                    break;
                case ResultFigures::PipeHydraulics: {
                    const FlowLoss loss = pipe_drop(be, pi, hi, mi, c.properties);
                    r.reynolds = finite_or_none(loss.reynolds);
                    r.friction_factor = finite_or_none(loss.friction_factor);
                    const double k = prop_real_or_zero(c.properties, "minor_loss_K");
                    if (k > 0.0) r.minor_loss_K = k;
                    const double q_loss = std::max(0.0, prop_real_or_zero(c.properties, "heat_loss_kW"));
                    if (q_loss > 0.0) r.heat_kW = -q_loss;
                    break;
                }
                case ResultFigures::BendHydraulics: {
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
                    break;
                }
                case ResultFigures::OutletVelocity: {
                    const double vin = prop_real(c.properties, "inlet_velocity_m_s", def.fallbacks.inlet_velocity_m_s);
                    r.velocity_out_m_s = std::sqrt(std::max(0.0, vin * vin + 2000.0 * (hi - ho)));
                    break;
                }
                case ResultFigures::None:
                case ResultFigures::PressureDrop:
                case ResultFigures::RecuperatorHotSide:
                    break;
            }
        }
        results.set(c.id, std::move(r));
    }
    return results;
}

}  // namespace corvale::solver
