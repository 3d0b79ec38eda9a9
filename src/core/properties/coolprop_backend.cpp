// The only source file that talks to Python. CoolProp runs inside an embedded
// interpreter that is started once, on first use, and never shut down: Python
// objects owned here are leaked on purpose so that nothing touches the
// interpreter during static destruction at exit.
//
// Lock order: a backend's own mutex first, then the interpreter lock. Nothing
// waits for a backend mutex while holding the interpreter lock. Answers found
// among a backend's recent results never take the interpreter lock.

#include "core/properties/coolprop_backend.h"

#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef CORVALE_VENV_DIR
#define CORVALE_VENV_DIR ""
#endif

namespace py = pybind11;

namespace corvale {

namespace {

// Python side of the bridge. `open_fluid` returns the critical constants and
// four callables bound to one CoolProp state object, so that a whole state_ph
// costs one flash and one call across the language boundary. Fluid strings with
// a backend prefix, mixtures or fractions go through PropsSI/PhaseSI as given.
constexpr const char* kBridgeSource = R"PY(
import CoolProp
import CoolProp.CoolProp as _CP

_HP = _CP.HmassP_INPUTS
_PT = _CP.PT_INPUTS
_PS = _CP.PSmass_INPUTS
_PQ = _CP.PQ_INPUTS
_PHASE_NAMES = {}
for _name in ('phase_liquid', 'phase_supercritical', 'phase_supercritical_gas',
              'phase_supercritical_liquid', 'phase_critical_point', 'phase_gas',
              'phase_twophase', 'phase_unknown', 'phase_not_imposed'):
    _PHASE_NAMES[_CP.get_phase_index(_name)] = _name.replace('phase_', '')

version = CoolProp.__version__

def fluids_list():
    return [str(n) for n in _CP.FluidsList()]

def _aux(get):
    try:
        return get()
    except Exception:
        return None

def _open_state(name):
    st = _CP.AbstractState('HEOS', name)
    pc = st.p_critical()
    tc = st.T_critical()

    def state_ph(P, h):
        st.update(_HP, h, P)
        T = st.T()
        s = st.smass()
        d = st.rhomass()
        return (T, s, d, _aux(st.viscosity), _aux(st.Q),
                _aux(lambda: _PHASE_NAMES.get(st.phase(), 'unknown')))

    def h_pt(P, T):
        st.update(_PT, P, T)
        return st.hmass()

    def h_ps(P, s):
        st.update(_PS, P, s)
        return st.hmass()

    def h_px(P, x):
        st.update(_PQ, P, x)
        return st.hmass()

    return (pc, tc, state_ph, h_pt, h_ps, h_px)

def _open_propssi(fluid):
    props = _CP.PropsSI
    pc = props('Pcrit', fluid)
    tc = props('Tcrit', fluid)

    def state_ph(P, h):
        T = props('T', 'P', P, 'H', h, fluid)
        s = props('S', 'P', P, 'H', h, fluid)
        d = props('D', 'P', P, 'H', h, fluid)
        return (T, s, d, _aux(lambda: props('VISCOSITY', 'P', P, 'H', h, fluid)),
                _aux(lambda: props('Q', 'P', P, 'H', h, fluid)),
                _aux(lambda: str(_CP.PhaseSI('P', P, 'H', h, fluid)).replace('phase_', '')))

    return (pc, tc, state_ph,
            lambda P, T: props('H', 'P', P, 'T', T, fluid),
            lambda P, s: props('H', 'P', P, 'S', s, fluid),
            lambda P, x: props('H', 'P', P, 'Q', x, fluid))

_QT = _CP.QT_INPUTS
_NAN4 = (float('nan'),) * 4

def saturation_table(fluid, temperatures):
    backend, name = _CP.extract_backend(fluid)
    rows = []
    if backend in ('?', 'HEOS') and not any(c in name for c in '[]&|'):
        st = _CP.AbstractState('HEOS', name)
        def sat(T, q):
            try:
                st.update(_QT, q, T)
                return (st.p(), st.smass(), st.rhomass(), st.hmass())
            except Exception:
                return _NAN4
    else:
        props = _CP.PropsSI
        def sat(T, q):
            try:
                return tuple(props(k, 'T', T, 'Q', q, fluid) for k in ('P', 'Smass', 'Dmass', 'Hmass'))
            except Exception:
                return _NAN4
    for T in temperatures:
        rows.append(sat(T, 0.0) + sat(T, 1.0))
    return rows

def open_fluid(fluid):
    backend, name = _CP.extract_backend(fluid)
    if backend in ('?', 'HEOS') and not any(c in name for c in '[]&|'):
        return _open_state(name)
    return _open_propssi(fluid)
)PY";

// Puts the environment's site-packages first on sys.path.
constexpr const char* kPathSource = R"PY(
import os, site, sys
def use_environment(roots):
    tag = 'python%d.%d' % sys.version_info[:2]
    for root in roots:
        if not root:
            continue
        for sp in (os.path.join(root, 'lib', tag, 'site-packages'),
                   os.path.join(root, 'Lib', 'site-packages')):
            if os.path.isdir(sp):
                before = list(sys.path)
                site.addsitedir(sp)
                added = [p for p in sys.path if p not in before]
                sys.path[:] = added + before
                return sp
    return ''
)PY";

struct Bridge {
    py::object saturation_table;
    py::object open_fluid;
    py::object fluids_list;
    py::object props_si;
    py::object phase_si;
};

Bridge* make_bridge(const py::object& module) {
    py::object cp = py::module_::import("CoolProp.CoolProp");
    return new Bridge{module.attr("saturation_table"), module.attr("open_fluid"), module.attr("fluids_list"),
                      cp.attr("PropsSI"), cp.attr("PhaseSI")};
}

std::mutex g_load_mutex;
bool g_load_attempted = false;
Bridge* g_bridge = nullptr;  // leaked on purpose (see top of file)
CoolPropLoadInfo g_info;
std::atomic<bool> g_disabled_for_testing{false};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::filesystem::path executable_path() {
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    if (n > 0 && n < std::size(buffer)) return std::filesystem::path(std::wstring(buffer, n));
    return {};
#else
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
#endif
}

// Installed tree first (<prefix>/bin/corvale -> <prefix>/lib/corvale/venv),
// then the build tree's environment.
std::vector<std::string> environment_roots() {
    std::vector<std::string> roots;
    const auto exe = executable_path();
    if (!exe.empty()) roots.push_back((exe.parent_path().parent_path() / "lib" / "corvale" / "venv").string());
    roots.emplace_back(CORVALE_VENV_DIR);
    return roots;
}

// Message of the active Python failure; the interpreter lock must be held.
std::string python_message(const py::error_already_set& e) {
    try {
        std::string text = py::str(e.value());
        if (!text.empty()) return text;
    } catch (...) {
    }
    return e.what();
}

// Imports CoolProp and the bridge; the interpreter lock must be held.
void import_bridge_locked() {
    try {
        py::detail::get_internals();
        py::module_ types = py::module_::import("types");
        py::object paths = types.attr("ModuleType")("corvale_paths");
        py::exec(kPathSource, paths.attr("__dict__"));
        g_info.site_packages = paths.attr("use_environment")(environment_roots()).cast<std::string>();
        py::object bridge = types.attr("ModuleType")("corvale_coolprop");
        py::exec(kBridgeSource, bridge.attr("__dict__"));
        g_info.version = bridge.attr("version").cast<std::string>();
        g_bridge = make_bridge(bridge);
        g_info.available = true;
    } catch (const py::error_already_set& e) {
        g_info.error = "CoolProp cannot be loaded: " + python_message(e);
    } catch (const std::exception& e) {
        g_info.error = std::string("CoolProp cannot be loaded: ") + e.what();
    }
}

void load_locked() {
    g_load_attempted = true;
    auto start = std::chrono::steady_clock::now();
    if (Py_IsInitialized()) {
        // Someone else runs an interpreter in this process: use it as a guest.
        py::gil_scoped_acquire gil;
        import_bridge_locked();
        g_info.import_ms = ms_since(start);
        return;
    }
    PyConfig config;
    // Isolated: no environment variables, no user site, no change of the
    // process locale or standard streams, no signal handlers; no automatic
    // site-packages either (only the environment chosen at build time).
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;
    config.site_import = 0;
    try {
        py::initialize_interpreter(&config, 0, nullptr, false);
    } catch (const std::exception& e) {
        g_info.error = std::string("The Python interpreter could not be started: ") + e.what();
        return;
    }
    g_info.interpreter_start_ms = ms_since(start);
    start = std::chrono::steady_clock::now();
    import_bridge_locked();  // this thread holds the lock right after start-up
    g_info.import_ms = ms_since(start);
    // Release the lock for good so any thread can take it; the thread state is
    // leaked with the interpreter, which lives until the process ends.
    PyEval_SaveThread();
}

// The loaded bridge, or CoolPropUnavailableError.
const Bridge& bridge() {
    if (g_disabled_for_testing.load()) {
        throw CoolPropUnavailableError("CoolProp cannot be loaded: disabled for this test.");
    }
    std::lock_guard<std::mutex> lock(g_load_mutex);
    if (!g_load_attempted) load_locked();
    if (!g_bridge) throw CoolPropUnavailableError(g_info.error);
    return *g_bridge;
}

// The outcome of one pressure-enthalpy flash, in CoolProp's units.
struct FlashResult {
    double T, s, d;
    std::optional<double> mu, q;
    std::optional<std::string> phase;
};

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

}  // namespace

struct CoolPropBackend::Impl {
    std::mutex mutex;  // one CoolProp state object must not be used by two threads at once
    py::object state_ph;
    py::object h_pt;
    py::object h_ps;
    py::object h_px;

    ~Impl() {
        py::gil_scoped_acquire gil;
        state_ph = py::object();
        h_pt = py::object();
        h_ps = py::object();
        h_px = py::object();
    }

    RecentResults<FlashResult> recent_ph;
    RecentResults<double> recent_pt;
    RecentResults<double> recent_ps;
    RecentResults<double> recent_px;

    // Calls one of the bound callables with two SI numbers, or answers from the
    // recent results without touching the interpreter. CoolProp's failures come
    // out as InvalidValueError with CoolProp's own message.
    template <typename V, typename Convert>
    V call(RecentResults<V>& recent, const py::object& fn, double a, double b, Convert&& convert) {
        std::lock_guard<std::mutex> lock(mutex);
        if (const V* hit = recent.find(a, b)) return *hit;
        V value;
        {
            py::gil_scoped_acquire gil;
            try {
                value = convert(fn(a, b));
            } catch (const py::error_already_set& e) {
                throw InvalidValueError(python_message(e));
            } catch (const py::cast_error& e) {
                throw InvalidValueError(std::string("CoolProp returned an unexpected value: ") + e.what());
            }
        }
        recent.store(a, b, value);
        return value;
    }
};

CoolPropBackend::CoolPropBackend(std::string fluid) : fluid_(std::move(fluid)) {
    const Bridge& b = bridge();
    impl_ = std::make_unique<Impl>();
    py::gil_scoped_acquire gil;
    try {
        py::tuple opened = b.open_fluid(fluid_);
        p_crit_kPa_ = opened[0].cast<double>() / 1000.0;
        t_crit_C_ = opened[1].cast<double>() - 273.15;
        impl_->state_ph = opened[2];
        impl_->h_pt = opened[3];
        impl_->h_ps = opened[4];
        impl_->h_px = opened[5];
    } catch (const py::error_already_set& e) {
        throw InvalidValueError("CoolProp does not recognize fluid name '" + fluid_ + "'.", python_message(e));
    } catch (const py::cast_error& e) {
        throw InvalidValueError("CoolProp does not recognize fluid name '" + fluid_ + "'.", e.what());
    }
}

CoolPropBackend::~CoolPropBackend() = default;

std::string CoolPropBackend::name() const { return "CoolProp / " + fluid_; }
std::string CoolPropBackend::accuracy_note() const { return "Real-fluid properties from CoolProp."; }

ThermoState CoolPropBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    const double P_Pa = std::max(P_kPa, 1e-06) * 1000.0;
    const double h_J = h_kJ_kg * 1000.0;
    const FlashResult raw = impl_->call(impl_->recent_ph, impl_->state_ph, P_Pa, h_J, [](py::object r) {
        const auto t = r.cast<py::tuple>();
        FlashResult out{t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>(), {}, {}, {}};
        if (!t[3].is_none()) out.mu = t[3].cast<double>();
        if (!t[4].is_none()) out.q = t[4].cast<double>();
        if (!t[5].is_none()) out.phase = t[5].cast<std::string>();
        return out;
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

namespace {
double as_kilo(py::object r) { return r.cast<double>() / 1000.0; }
}  // namespace

double CoolPropBackend::h_pt(double P_kPa, double T_C) const {
    return impl_->call(impl_->recent_pt, impl_->h_pt, P_kPa * 1000.0, T_C + 273.15, as_kilo);
}

double CoolPropBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    return impl_->call(impl_->recent_ps, impl_->h_ps, P_kPa * 1000.0, s_kJ_kgK * 1000.0, as_kilo);
}

double CoolPropBackend::h_px(double P_kPa, double x) const {
    return impl_->call(impl_->recent_px, impl_->h_px, P_kPa * 1000.0, std::clamp(x, 0.0, 1.0), as_kilo);
}

BoundsHint CoolPropBackend::bounds_hint() const {
    return BoundsHint{0.01, std::max(100000.0, 5.0 * p_crit_kPa_), -30000.0, 30000.0};
}

const CoolPropLoadInfo& coolprop_load_info() {
    std::lock_guard<std::mutex> lock(g_load_mutex);
    if (!g_load_attempted) load_locked();
    return g_info;
}

bool coolprop_available() {
    try {
        bridge();
        return true;
    } catch (const CoolPropUnavailableError&) {
        return false;
    }
}

std::vector<std::string> coolprop_fluids_list() {
    const Bridge& b = bridge();
    py::gil_scoped_acquire gil;
    try {
        return b.fluids_list().cast<std::vector<std::string>>();
    } catch (const py::error_already_set& e) {
        throw CoolPropUnavailableError("CoolProp's fluid list is not available: " + python_message(e));
    }
}

namespace detail {
void set_coolprop_disabled_for_testing(bool disabled) { g_disabled_for_testing.store(disabled); }

}  // namespace detail

double coolprop_props_si(const std::string& output, const std::string& name1, double value1,
                         const std::string& name2, double value2, const std::string& fluid) {
    const Bridge& b = bridge();
    py::gil_scoped_acquire gil;
    try {
        return b.props_si(output, name1, value1, name2, value2, fluid).cast<double>();
    } catch (const py::error_already_set& e) {
        throw InvalidValueError(python_message(e));
    }
}

double coolprop_props_si(const std::string& output, const std::string& fluid) {
    const Bridge& b = bridge();
    py::gil_scoped_acquire gil;
    try {
        return b.props_si(output, fluid).cast<double>();
    } catch (const py::error_already_set& e) {
        throw InvalidValueError(python_message(e));
    }
}

std::string coolprop_phase_si(const std::string& name1, double value1, const std::string& name2, double value2,
                              const std::string& fluid) {
    const Bridge& b = bridge();
    py::gil_scoped_acquire gil;
    try {
        return py::str(b.phase_si(name1, value1, name2, value2, fluid));
    } catch (const py::error_already_set& e) {
        throw InvalidValueError(python_message(e));
    }
}
std::vector<SaturationSample> coolprop_saturation_table(const std::string& fluid,
                                                      const std::vector<double>& temperatures_K) {
    const Bridge& b = bridge();
    std::vector<std::array<double, 8>> rows;
    {
        py::gil_scoped_acquire gil;
        try {
            rows = b.saturation_table(fluid, temperatures_K).cast<std::vector<std::array<double, 8>>>();
        } catch (const py::error_already_set& e) {
            throw InvalidValueError(python_message(e));
        }
    }
    std::vector<SaturationSample> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        auto point = [&](size_t k) {
            return SaturationSample::Point{r[k] / 1000.0, r[k + 1] / 1000.0, r[k + 2], r[k + 3] / 1000.0};
        };
        out.push_back(SaturationSample{temperatures_K[i], point(0), point(4)});
    }
    return out;
}


}  // namespace corvale
