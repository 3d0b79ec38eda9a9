// The only source file that includes CoolProp. Built with
// CORVALE_WITH_COOLPROP it calls the CoolProp C++ library linked into the
// program; built without it, every entry point reports the library as not
// loadable and get_backend() falls back to the built-in models.
//
// Threads: the fluid library is loaded once under std::call_once. Each backend
// owns its CoolProp state object and a mutex of its own, so backends on
// different threads never wait for each other. CoolProp's high-level functions
// (PropsSI, PhaseSI) report failures through one process-wide error text, so
// every call of them here holds one shared mutex; the state-object path, which
// every plain fluid name takes, never touches it.

#include "core/properties/coolprop_backend.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <mutex>
#include <typeinfo>

#ifdef CORVALE_WITH_COOLPROP
#include <map>

#include "AbstractState.h"
#include "Backends/Helmholtz/HelmholtzEOSBackend.h"
#include "CoolProp.h"
#include "DataStructures.h"
#endif

namespace corvale {

namespace {

std::once_flag g_load_once;
std::atomic<bool> g_load_done{false};
CoolPropLoadInfo g_info;  // written once inside g_load_once, read-only afterwards
std::atomic<bool> g_disabled_for_testing{false};
thread_local double t_startup_seconds = 0.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void load_library() {
    const auto start = std::chrono::steady_clock::now();
#ifdef CORVALE_WITH_COOLPROP
    try {
        g_info.version = CoolProp::get_global_param_string("version");
        // The first state object reads CoolProp's fluid library; the fluid
        // list makes sure the whole library is in place before any thread
        // builds a state of its own.
        std::unique_ptr<CoolProp::AbstractState> first(CoolProp::AbstractState::factory("HEOS", "Water"));
        if (CoolProp::get_global_param_string("FluidsList").empty())
            throw std::runtime_error("its fluid list is empty");
        g_info.available = true;
    } catch (const std::exception& e) {
        g_info.error = std::string("CoolProp cannot be loaded: ") + e.what();
    }
#else
    g_info.error = "CoolProp cannot be loaded: this program was built without the CoolProp library.";
#endif
    g_info.load_ms = 1000.0 * seconds_since(start);
    g_load_done.store(true, std::memory_order_release);
}

// The one load, timed on every thread that does it or waits for it.
void load_once() {
    if (g_load_done.load(std::memory_order_acquire)) return;
    const auto start = std::chrono::steady_clock::now();
    std::call_once(g_load_once, load_library);
    t_startup_seconds += seconds_since(start);
}

// Loads the library once; throws CoolPropUnavailableError when it is not there.
void ensure_loaded() {
    if (g_disabled_for_testing.load()) {
        throw CoolPropUnavailableError("CoolProp cannot be loaded: disabled for this test.");
    }
    load_once();
    if (!g_info.available) throw CoolPropUnavailableError(g_info.error);
}

// The outcome of one pressure-enthalpy flash, in CoolProp's units.
struct FlashResult {
    double T, s, d;
    std::optional<double> mu, q;
    std::optional<std::string> phase;
};

#ifdef CORVALE_WITH_COOLPROP
std::string without_phase_prefix(std::string text) {
    for (auto at = text.find("phase_"); at != std::string::npos; at = text.find("phase_")) text.erase(at, 6);
    return text;
}
#endif

// The last results per operation, keyed by the exact bits of the two SI
// inputs. A solver's finite-difference Jacobian repeats most of its property
// calls with identical arguments; a CoolProp flash is deterministic, so a hit
// returns exactly what the flash would. Failures are never stored.
template <typename V>
class RecentResults {
public:
    const V* find(double a, double b) const {
        const Slot& slot = slots_[index(a, b)];
        return (slot.used && slot.a == bits(a) && slot.b == bits(b)) ? &slot.value : nullptr;
    }
    void store(double a, double b, const V& value) {
        Slot& slot = slots_[index(a, b)];
        slot = Slot{bits(a), bits(b), true, value};
    }

private:
    static constexpr std::size_t kSlots = 64;  // index() takes the top 6 bits
    struct Slot {
        std::uint64_t a = 0, b = 0;
        bool used = false;
        V value{};
    };
    static std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
    // Round inputs have long runs of zero low bits, so the slot comes from the
    // high bits of a multiplicative mix.
    static std::size_t index(double a, double b) {
        std::uint64_t h = (bits(a) ^ (bits(a) >> 32)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ bits(b) ^ (bits(b) >> 32)) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(h >> 58);  // 64 slots
    }
    std::array<Slot, kSlots> slots_{};
};

#ifdef CORVALE_WITH_COOLPROP

// Serialises PropsSI/PhaseSI and the reading of their process-wide error text.
std::mutex g_high_level_mutex;

template <typename F>
auto aux(F&& get) -> std::optional<decltype(get())> {
    try {
        return get();
    } catch (...) {
        return std::nullopt;
    }
}

// PropsSI with CoolProp's failure raised the way its own wrappers raise it
// (the error text, or a note naming the inputs when there is none). The caller
// holds g_high_level_mutex.
double props_si_locked(const std::string& output, const std::string& name1, double value1, const std::string& name2,
                       double value2, const std::string& fluid) {
    const double value = CoolProp::PropsSI(output, name1, value1, name2, value2, fluid);
    if (std::isfinite(value)) return value;
    std::string error = CoolProp::get_global_param_string("errstring");
    if (error.empty()) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "%.16e", value1);
        std::string first = numbers;
        std::snprintf(numbers, sizeof numbers, "%.16e", value2);
        error = "PropsSI failed ungracefully :: inputs were:\"" + output + "\",\"" + name1 + "\"," + first + ",\"" +
                name2 + "\"," + numbers + ",\"" + fluid +
                "\"; please file a ticket at https://github.com/CoolProp/CoolProp/issues";
    }
    throw InvalidValueError(error);
}

double props_si_locked(const std::string& output, const std::string& fluid) {
    // The argument order of CoolProp's own wrappers (Props1SI accepts both).
    const double value = CoolProp::Props1SI(output, fluid);
    if (std::isfinite(value)) return value;
    const std::string error = CoolProp::get_global_param_string("errstring");
    if (error.empty())
        throw InvalidValueError("PropsSI failed ungracefully with inputs:\"" + output + "\",\"" + fluid +
                                "\"; please file a ticket at https://github.com/CoolProp/CoolProp/issues");
    throw InvalidValueError(error + " :: inputs were :\"" + output + "\",\"" + fluid + "\"");
}

// New state objects for pure fluids. CoolProp's library hands every new state
// a copy of the fluid's data, whose saturation curves ("superancillaries")
// are parsed from text on the copy's first saturation flash, several
// milliseconds each time. So the first state of a fluid is made by CoolProp's
// own factory, and the fluid's data, as CoolProp's library gives it, is kept
// with its curves parsed; later states are made the way the factory makes
// them (HelmholtzEOSBackend on that data, mole fraction 1) from a copy of it.
std::mutex g_prototype_mutex;
std::map<std::string, std::shared_ptr<const CoolProp::CoolPropFluid>> g_prototypes;

std::unique_ptr<CoolProp::AbstractState> new_state(const std::string& name) {
    std::shared_ptr<const CoolProp::CoolPropFluid> prototype;
    {
        std::lock_guard<std::mutex> lock(g_prototype_mutex);
        if (const auto it = g_prototypes.find(name); it != g_prototypes.end()) prototype = it->second;
    }
    if (prototype) {
        auto state = std::make_unique<CoolProp::HelmholtzEOSBackend>(*prototype);
        state->set_mole_fractions(std::vector<CoolPropDbl>(1, 1.0));
        return state;
    }
    std::unique_ptr<CoolProp::AbstractState> state(CoolProp::AbstractState::factory("HEOS", name));
    const auto* heos = dynamic_cast<const CoolProp::HelmholtzEOSMixtureBackend*>(state.get());
    if (heos && heos->get_components().size() == 1 && typeid(*state) == typeid(CoolProp::HelmholtzEOSBackend)) {
        std::lock_guard<std::mutex> lock(g_prototype_mutex);
        if (!g_prototypes.count(name)) {
            auto fluid = std::make_shared<CoolProp::CoolPropFluid>(CoolProp::get_library().get(name));
            fluid->EOS().get_superanc_optional();
            g_prototypes.emplace(name, std::move(fluid));
        }
    }
    return state;
}

// Plain fluid names (optionally "HEOS::") get a state object of their own;
// other backends, mixtures and fractions go through the high-level functions.
std::optional<std::string> state_object_fluid(const std::string& fluid) {
    std::string backend, name;
    CoolProp::extract_backend(fluid, backend, name);
    if (backend != "?" && backend != "HEOS") return std::nullopt;
    if (name.find_first_of("[]&|") != std::string::npos) return std::nullopt;
    return name;
}

#endif

}  // namespace

// Fluid strings that may reach CoolProp: a pure fluid name, optionally with
// the default "HEOS::" prefix. Mixtures ("R32[0.697615]&R125[0.302385]") are
// refused: CoolProp works for a minute or more on one before it fails, and
// the program solves pure fluids only. Every other backend is refused before
// CoolProp sees it: tabular backends ("BICUBIC&HEOS::") build tables for
// minutes and store them under the user's home, "REFPROP::" prints to
// standard output, and none of them is a fluid the program offers.
static void require_plain_fluid(const std::string& fluid) {
    const auto refuse = [&](const std::string& why) {
        throw InvalidValueError("CoolProp does not recognize fluid name '" + fluid + "'.", why);
    };
    if (fluid.empty() || fluid.size() > 512) refuse("a fluid name is 1 to 512 characters long");
    std::string names = fluid;
    if (const auto sep = fluid.find("::"); sep != std::string::npos) {
        if (fluid.compare(0, sep, "HEOS") != 0)
            refuse("backend prefixes and table requests are not accepted, only fluid names");
        names = fluid.substr(sep + 2);
    }
    std::string lowered = names;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.rfind("refprop-", 0) == 0) refuse("backend prefixes are not accepted, only fluid names");
    if (names.find_first_of("&[]") != std::string::npos) refuse("mixtures are not supported, only pure fluids");
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t amp = std::min(names.find('&', start), names.size());
        std::string part = names.substr(start, amp - start);
        if (const auto open = part.find('['); open != std::string::npos) {
            const std::string fraction = part.substr(open + 1);
            if (fraction.size() < 2 || fraction.back() != ']' ||
                fraction.find_first_not_of("0123456789.eE+-") != fraction.size() - 1)
                refuse("a mole fraction is written as [number]");
            part.resize(open);
        }
        if (part.empty()) refuse("an empty fluid name");
        for (const unsigned char c : part)
            if (!(std::isalnum(c) || c == '-' || c == '_' || c == '(' || c == ')' || c == ',' || c == '.' ||
                  c == ' ' || c == '+'))
                refuse("a fluid name holds letters, digits, spaces and - _ ( ) , . + only");
        start = amp + 1;
    }
}

struct CoolPropBackend::Impl {
    std::mutex mutex;  // one CoolProp state object must not be used by two threads at once
    long evaluations = 0;
    RecentResults<FlashResult> recent_ph;
    RecentResults<double> recent_pt;
    RecentResults<double> recent_ps;
    RecentResults<double> recent_px;

#ifdef CORVALE_WITH_COOLPROP
    std::string fluid;                                // as given (PropsSI path)
    std::unique_ptr<CoolProp::AbstractState> state;  // null: PropsSI path

    FlashResult flash_ph(double P, double h) {
        if (state) {
            state->update(CoolProp::HmassP_INPUTS, h, P);
            FlashResult out{state->T(), state->smass(), state->rhomass(), {}, {}, {}};
            out.mu = aux([&] { return state->viscosity(); });
            out.q = aux([&] { return state->Q(); });
            out.phase = aux([&] { return without_phase_prefix(CoolProp::phase_lookup_string(state->phase())); });
            return out;
        }
        std::lock_guard<std::mutex> lock(g_high_level_mutex);
        FlashResult out{props_si_locked("T", "P", P, "H", h, fluid), props_si_locked("S", "P", P, "H", h, fluid),
                        props_si_locked("D", "P", P, "H", h, fluid), {}, {}, {}};
        out.mu = aux([&] { return props_si_locked("VISCOSITY", "P", P, "H", h, fluid); });
        out.q = aux([&] { return props_si_locked("Q", "P", P, "H", h, fluid); });
        out.phase = aux([&] { return without_phase_prefix(CoolProp::PhaseSI("P", P, "H", h, fluid)); });
        return out;
    }

    double enthalpy(CoolProp::input_pairs pair, const char* name2, double P, double v) {
        if (state) {
            state->update(pair, P, v);  // PT, PSmass and PQ all take the pressure first
            return state->hmass();
        }
        std::lock_guard<std::mutex> lock(g_high_level_mutex);
        return props_si_locked("H", "P", P, name2, v, fluid);
    }
#endif

    // Answers from the recent results, or evaluates and remembers. CoolProp's
    // failures come out as InvalidValueError with CoolProp's own message.
    template <typename V, typename Evaluate>
    V call(RecentResults<V>& recent, double a, double b, Evaluate&& evaluate) {
        std::lock_guard<std::mutex> lock(mutex);
        if (const V* hit = recent.find(a, b)) return *hit;
        V value;
        ++evaluations;
        try {
            value = evaluate();
        } catch (const InvalidValueError&) {
            throw;
        } catch (const std::exception& e) {
            throw InvalidValueError(e.what());
        }
        recent.store(a, b, value);
        return value;
    }
};

CoolPropBackend::CoolPropBackend(std::string fluid) : fluid_(std::move(fluid)) {
    ensure_loaded();
    require_plain_fluid(fluid_);
    impl_ = std::make_unique<Impl>();
#ifdef CORVALE_WITH_COOLPROP
    const std::string unknown = "CoolProp does not recognize fluid name '" + fluid_ + "'.";
    impl_->fluid = fluid_;
    try {
        if (const auto name = state_object_fluid(fluid_)) {
            impl_->state = new_state(*name);
            p_crit_kPa_ = impl_->state->p_critical() / 1000.0;
            t_crit_C_ = impl_->state->T_critical() - 273.15;
            try {
                CoolProp::AbstractState& st = *impl_->state;
                limits_ = FluidLimits{st.Tmin() - 273.15, st.Tmax() - 273.15, st.p_triple() / 1000.0,
                                      st.pmax() / 1000.0, p_crit_kPa_, t_crit_C_};
            } catch (const std::exception&) {
                // No stated range: messages then name no limit.
            }
        } else {
            std::lock_guard<std::mutex> lock(g_high_level_mutex);
            p_crit_kPa_ = props_si_locked("Pcrit", fluid_) / 1000.0;
            t_crit_C_ = props_si_locked("Tcrit", fluid_) - 273.15;
            try {
                limits_ = FluidLimits{props_si_locked("Tmin", fluid_) - 273.15, props_si_locked("Tmax", fluid_) - 273.15,
                                      props_si_locked("ptriple", fluid_) / 1000.0,
                                      props_si_locked("pmax", fluid_) / 1000.0, p_crit_kPa_, t_crit_C_};
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception& e) {
        throw InvalidValueError(unknown, std::string(e.what()));
    }
#endif
}

CoolPropBackend::~CoolPropBackend() = default;

std::string CoolPropBackend::name() const { return "CoolProp / " + fluid_; }
std::string CoolPropBackend::accuracy_note() const { return "Real-fluid properties from CoolProp."; }

std::optional<long> CoolPropBackend::evaluation_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->evaluations;
}

ThermoState CoolPropBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    const double P_Pa = std::max(P_kPa, 1e-06) * 1000.0;
    const double h_J = h_kJ_kg * 1000.0;
    const FlashResult raw = impl_->call(impl_->recent_ph, P_Pa, h_J, [&]() -> FlashResult {
#ifdef CORVALE_WITH_COOLPROP
        return impl_->flash_ph(P_Pa, h_J);
#else
        throw CoolPropUnavailableError(g_info.error);
#endif
    });

    std::optional<double> quality;
    if (raw.q && std::isfinite(*raw.q) && *raw.q >= -1e-07 && *raw.q <= 1.0000001) {
        quality = std::clamp(*raw.q, 0.0, 1.0);
    }
    ThermoState st;
    st.P_kPa = P_kPa;
    st.T_C = raw.T - 273.15;
    st.h_kJ_kg = h_kJ_kg;
    st.s_kJ_kgK = raw.s / 1000.0;
    st.rho_kg_m3 = raw.d;
    st.v_m3_kg = 1.0 / std::max(raw.d, 1e-12);
    st.x = quality;
    st.phase = raw.phase.value_or("unknown");
    st.mu_Pa_s = std::max(raw.mu.value_or(1e-05), 1e-12);
    return st;
}

#ifdef CORVALE_WITH_COOLPROP
#define CORVALE_ENTHALPY(pair, name2, P, v) impl_->enthalpy(CoolProp::pair, name2, P, v)
#else
#define CORVALE_ENTHALPY(pair, name2, P, v) (throw CoolPropUnavailableError(g_info.error), 0.0)
#endif

double CoolPropBackend::h_pt(double P_kPa, double T_C) const {
    const double P = P_kPa * 1000.0, T = T_C + 273.15;
    return impl_->call(impl_->recent_pt, P, T, [&] { return CORVALE_ENTHALPY(PT_INPUTS, "T", P, T); }) / 1000.0;
}

double CoolPropBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    const double P = P_kPa * 1000.0, s = s_kJ_kgK * 1000.0;
    return impl_->call(impl_->recent_ps, P, s, [&] { return CORVALE_ENTHALPY(PSmass_INPUTS, "S", P, s); }) / 1000.0;
}

double CoolPropBackend::h_px(double P_kPa, double x) const {
    const double P = P_kPa * 1000.0, q = std::clamp(x, 0.0, 1.0);
    return impl_->call(impl_->recent_px, P, q, [&] { return CORVALE_ENTHALPY(PQ_INPUTS, "Q", P, q); }) / 1000.0;
}

#undef CORVALE_ENTHALPY

BoundsHint CoolPropBackend::bounds_hint() const {
    return BoundsHint{0.01, std::max(100000.0, 5.0 * p_crit_kPa_), -30000.0, 30000.0};
}

const CoolPropLoadInfo& coolprop_load_info() {
    load_once();
    return g_info;
}

bool coolprop_available() {
    try {
        ensure_loaded();
        return true;
    } catch (const CoolPropUnavailableError&) {
        return false;
    }
}

double coolprop_startup_seconds_on_this_thread() { return t_startup_seconds; }

std::vector<std::string> coolprop_fluids_list() {
    ensure_loaded();
    std::vector<std::string> names;
#ifdef CORVALE_WITH_COOLPROP
    std::string list;
    try {
        list = CoolProp::get_global_param_string("FluidsList");
    } catch (const std::exception& e) {
        throw CoolPropUnavailableError(std::string("CoolProp's fluid list is not available: ") + e.what());
    }
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
#endif
    return names;
}

namespace detail {
void set_coolprop_disabled_for_testing(bool disabled) { g_disabled_for_testing.store(disabled); }

}  // namespace detail

double coolprop_props_si(const std::string& output, const std::string& name1, double value1,
                         const std::string& name2, double value2, const std::string& fluid) {
    ensure_loaded();
    require_plain_fluid(fluid);
#ifdef CORVALE_WITH_COOLPROP
    std::lock_guard<std::mutex> lock(g_high_level_mutex);
    return props_si_locked(output, name1, value1, name2, value2, fluid);
#else
    throw CoolPropUnavailableError(g_info.error);
#endif
}

double coolprop_props_si(const std::string& output, const std::string& fluid) {
    ensure_loaded();
    require_plain_fluid(fluid);
#ifdef CORVALE_WITH_COOLPROP
    std::lock_guard<std::mutex> lock(g_high_level_mutex);
    return props_si_locked(output, fluid);
#else
    throw CoolPropUnavailableError(g_info.error);
#endif
}

std::string coolprop_phase_si(const std::string& name1, double value1, const std::string& name2, double value2,
                              const std::string& fluid) {
    ensure_loaded();
    require_plain_fluid(fluid);
#ifdef CORVALE_WITH_COOLPROP
    std::lock_guard<std::mutex> lock(g_high_level_mutex);
    try {
        return CoolProp::PhaseSI(name1, value1, name2, value2, fluid);
    } catch (const std::exception& e) {
        throw InvalidValueError(e.what());
    }
#else
    throw CoolPropUnavailableError(g_info.error);
#endif
}

std::vector<SaturationSample> coolprop_saturation_table(const std::string& fluid,
                                                        const std::vector<double>& temperatures_K) {
    ensure_loaded();
    require_plain_fluid(fluid);
    std::vector<SaturationSample> out;
#ifdef CORVALE_WITH_COOLPROP
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const SaturationSample::Point invalid{kNaN, kNaN, kNaN, kNaN};
    std::unique_ptr<CoolProp::AbstractState> state;
    if (const auto name = state_object_fluid(fluid)) {
        try {
            state = new_state(*name);
        } catch (const std::exception& e) {
            throw InvalidValueError(e.what());
        }
    }
    auto sat = [&](double T, double q) -> SaturationSample::Point {
        try {
            if (state) {
                state->update(CoolProp::QT_INPUTS, q, T);
                return {state->p() / 1000.0, state->smass() / 1000.0, state->rhomass(), state->hmass() / 1000.0};
            }
            std::lock_guard<std::mutex> lock(g_high_level_mutex);
            return {props_si_locked("P", "T", T, "Q", q, fluid) / 1000.0,
                    props_si_locked("Smass", "T", T, "Q", q, fluid) / 1000.0,
                    props_si_locked("Dmass", "T", T, "Q", q, fluid),
                    props_si_locked("Hmass", "T", T, "Q", q, fluid) / 1000.0};
        } catch (const std::exception&) {
            return invalid;
        }
    };
    out.reserve(temperatures_K.size());
    for (const double T : temperatures_K) {
        const SaturationSample::Point liquid = sat(T, 0.0);
        out.push_back(SaturationSample{T, liquid, sat(T, 1.0)});
    }
#endif
    return out;
}

}  // namespace corvale
