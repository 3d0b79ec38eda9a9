#!/usr/bin/env python3
"""Hand calculations of the fifteen verified examples.

Each example is walked component by component, the way an engineer does it
on paper: start from the state that is fixed outright (a saturated-liquid
condenser outlet, a source, a set outlet temperature), then follow the flow,
applying each component's own model.  Every property comes from a direct
CoolProp ``PropsSI`` call with the same inputs and unit conversions that the
program's CoolProp backend uses, so the numbers can be compared with the
solver to round-off.  Nothing here goes through the C++ solver.

Run with any Python that has CoolProp 7.2.0 (the program itself needs no
Python), for example a virtual environment made for it:

    python3 -m venv /tmp/cp && /tmp/cp/bin/pip install CoolProp==7.2.0
    /tmp/cp/bin/python docs/verification/hand_calc.py

It rewrites, beside this script, one ``<ID>.md`` and one ``<ID>.json`` per
example and the index ``README.md``.
"""

from __future__ import annotations

import json
import math
import os
from dataclasses import dataclass, field

import CoolProp
import CoolProp.CoolProp as CP

HERE = os.path.dirname(os.path.abspath(__file__))
G_M_S2 = 9.80665


# --------------------------------------------------------------------------
# Property calls: kPa, degC, kJ/kg, kJ/(kg K) in; CoolProp SI underneath.
# --------------------------------------------------------------------------
# Redirects a fluid to another CoolProp model; used only for the IAPWS-IF97
# cross-check of the water examples, never for the reference figures.
_MODEL_OVERRIDE: dict = {}


class Fluid:
    def __init__(self, name: str):
        self.label = name
        self.name = _MODEL_OVERRIDE.get(name, name)

    def h_pt(self, P_kPa: float, T_C: float) -> float:
        return CP.PropsSI("H", "P", P_kPa * 1000.0, "T", T_C + 273.15, self.name) / 1000.0

    def h_ps(self, P_kPa: float, s: float) -> float:
        return CP.PropsSI("H", "P", P_kPa * 1000.0, "S", s * 1000.0, self.name) / 1000.0

    def h_px(self, P_kPa: float, x: float) -> float:
        x = min(1.0, max(0.0, x))
        return CP.PropsSI("H", "P", P_kPa * 1000.0, "Q", x, self.name) / 1000.0

    def state(self, P_kPa: float, h: float) -> dict:
        P = max(P_kPa, 1e-06) * 1000.0
        H = h * 1000.0
        T = CP.PropsSI("T", "P", P, "H", H, self.name) - 273.15
        s = CP.PropsSI("S", "P", P, "H", H, self.name) / 1000.0
        rho = CP.PropsSI("D", "P", P, "H", H, self.name)
        try:
            mu = CP.PropsSI("VISCOSITY", "P", P, "H", H, self.name)
        except ValueError:
            mu = 1e-05
        try:
            phase = CP.PhaseSI("P", P, "H", H, self.name).replace("phase_", "")
        except ValueError:
            phase = "unknown"
        x = None
        try:
            q = CP.PropsSI("Q", "P", P, "H", H, self.name)
            if math.isfinite(q) and -1e-07 <= q <= 1.0000001:
                x = min(1.0, max(0.0, q))
        except ValueError:
            pass
        return {"T_C": T, "s_kJ_kgK": s, "rho_kg_m3": rho, "mu_Pa_s": max(mu, 1e-12),
                "x": x, "phase": phase}

    def T_sat(self, P_kPa: float) -> float:
        return CP.PropsSI("T", "P", P_kPa * 1000.0, "Q", 0.0, self.name) - 273.15


# --------------------------------------------------------------------------
# Hydraulics of pipes and bends, written out as on paper.
# --------------------------------------------------------------------------
def darcy_friction(Re: float, eps: float, D: float) -> float:
    if Re < 1e-12:
        return 0.0
    if Re < 2300.0:
        return 64.0 / Re
    return 0.25 / math.log10(eps / (3.7 * D) + 5.74 / Re ** 0.9) ** 2


def flow(fl: Fluid, P: float, h: float, m: float, D: float):
    st = fl.state(max(P, 0.05), h)
    rho, mu = st["rho_kg_m3"], st["mu_Pa_s"]
    A = math.pi * D * D / 4.0
    V = abs(m) / max(rho * A, 1e-12)
    Re = rho * V * D / max(mu, 1e-12)
    return rho, mu, A, V, Re


def colebrook(Re: float, eps: float, D: float) -> float:
    """Implicit Colebrook-White friction factor by fixed-point iteration; only an
    independent check of the explicit formula above."""
    fr = 0.02
    for _ in range(100):
        fr = (-2.0 * math.log10(eps / (3.7 * D) + 2.51 / (Re * math.sqrt(fr)))) ** -2
    return fr


def elbow_le_over_d(theta: float) -> float:
    theta = min(180.0, max(0.0, theta))
    if theta <= 45.0:
        return 16.0 * theta / 45.0
    if theta <= 90.0:
        return 16.0 + 14.0 * (theta - 45.0) / 45.0
    return 30.0 + 20.0 * (theta - 90.0) / 90.0


# --------------------------------------------------------------------------
# Book-keeping of one worked example.
# --------------------------------------------------------------------------
@dataclass
class Loop:
    name: str
    fluid: Fluid
    mass_flow: float
    states: list = field(default_factory=list)       # dicts in connection order
    components: list = field(default_factory=list)   # dicts in component order


@dataclass
class Example:
    id: str
    title: str
    project: str
    notes: str
    loops: list = field(default_factory=list)
    inputs: list = field(default_factory=list)       # (loop, name, kind, props text)
    steps: list = field(default_factory=list)        # lines of the hand walk
    remarks: list = field(default_factory=list)
    extra_md: list = field(default_factory=list)     # appended sections of the Markdown page

    def step(self, text: str):
        self.steps.append(text)


def f(v, nd=6):
    if v is None:
        return "-"
    if isinstance(v, float) and math.isnan(v):
        return "n/a"
    return f"{v:.{nd}f}"


def add_state(loop: Loop, number: int, frm: str, to: str, P: float, h: float, m: float):
    st = loop.fluid.state(P, h)
    loop.states.append({"name": f"State {number}", "from": frm, "to": to, "P_kPa": P,
                        "h_kJ_kg": h, "mdot_kg_s": m, **st})


def add_component(loop: Loop, name: str, kind: str, heat=0.0, work=0.0, dp=0.0, **extra):
    rec = {"name": name, "kind": kind, "heat_kW": heat, "work_kW": work,
           "pressure_drop_kPa": dp}
    rec.update({k: v for k, v in extra.items() if v is not None})
    loop.components.append(rec)


def loop_summary(loop: Loop) -> dict:
    """Cycle figures as the program defines them: heat into the stream is
    input, heat out of it is rejection (recuperators excluded, their heat stays
    inside the loop); positive work is gross, negative work parasitic."""
    ext = [c for c in loop.components if c["kind"] != "Recuperator"]
    q_in = sum(max(0.0, c["heat_kW"]) for c in ext)
    q_out = 0.0 - sum(min(0.0, c["heat_kW"]) for c in ext)
    gross = sum(max(0.0, c["work_kW"]) for c in loop.components)
    para = 0.0 - sum(min(0.0, c["work_kW"]) for c in loop.components)
    net = gross - para
    s = {"heat_input_kW": q_in, "heat_rejected_kW": q_out, "gross_work_kW": gross,
         "parasitic_work_kW": para, "net_work_kW": net,
         "thermal_efficiency": net / q_in if q_in > 1e-12 else float("nan")}
    q_evap = sum(max(0.0, c["heat_kW"]) for c in loop.components if c["kind"] == "Evaporator")
    if net < 0 and para > 1e-09 and q_evap > 1e-09:
        s["refrigeration_COP"] = q_evap / para
    return s


def combined_summary(summaries: list) -> dict:
    keys = ["heat_input_kW", "heat_rejected_kW", "gross_work_kW", "parasitic_work_kW",
            "net_work_kW"]
    out = {k: sum(s.get(k, 0.0) for s in summaries) for k in keys}
    q = out["heat_input_kW"]
    out["thermal_efficiency"] = out["net_work_kW"] / q if q > 1e-12 else float("nan")
    return out


# --------------------------------------------------------------------------
# Reusable hand steps (each prints its own working).
# --------------------------------------------------------------------------
def expand(ex: Example, fl: Fluid, label: str, Pi, hi, Po, eta):
    """Turbine or nozzle: hs at the outlet pressure and inlet entropy,
    h_out = h_in - eta (h_in - hs)."""
    si = fl.state(max(Pi, 0.05), hi)["s_kJ_kgK"]
    hs = fl.h_ps(Po, si)
    ho = hi - eta * (hi - hs)
    ex.step(f"{label}: s_in = {f(si)} kJ/(kg K); h_s = h_ps({f(Po, 3)} kPa, s_in) = {f(hs)} kJ/kg; "
            f"h_out = h_in - {eta} x (h_in - h_s) = {f(ho)} kJ/kg")
    return ho


def compress(ex: Example, fl: Fluid, label: str, Pi, hi, Po, eta):
    """Pump, compressor or diffuser: h_out = h_in + (hs - h_in) / eta."""
    si = fl.state(max(Pi, 0.05), hi)["s_kJ_kgK"]
    hs = fl.h_ps(Po, si)
    ho = hi + (hs - hi) / eta
    ex.step(f"{label}: s_in = {f(si)} kJ/(kg K); h_s = h_ps({f(Po, 3)} kPa, s_in) = {f(hs)} kJ/kg; "
            f"h_out = h_in + (h_s - h_in) / {eta} = {f(ho)} kJ/kg")
    return ho


def pump_step(ex: Example, fl: Fluid, label: str, Pi, hi, Po, eta):
    """A liquid pump: the isentropic-efficiency model, cross-checked against the
    textbook incompressible estimate w = v (P_out - P_in) / eta."""
    ho = compress(ex, fl, label, Pi, hi, Po, eta)
    v = 1.0 / fl.state(max(Pi, 0.05), hi)["rho_kg_m3"]
    w_vdp = v * (Po - Pi) / eta
    ex.step(f"  check: v dP / eta = {v:.7f} m3/kg x {f(Po - Pi, 3)} kPa / {eta} = {f(w_vdp)} kJ/kg against "
            f"h_out - h_in = {f(ho - hi)} kJ/kg ({f(100 * (w_vdp - (ho - hi)) / (ho - hi), 3)}%)")
    return ho


def darcy_pipe(ex: Example, fl: Fluid, label: str, Pi, hi, m, L, D, eps, K, dz=0.0):
    """Darcy-Weisbach pipe evaluated at its inlet state; returns (dp_total, Re, f)."""
    D = max(D, 1e-05)
    rho, mu, A, V, Re = flow(fl, Pi, hi, m, D)
    fr = darcy_friction(Re, max(eps, 0.0), D)
    loss = (fr * max(L, 0.0) / D + max(K, 0.0)) * 0.5 * rho * V * V
    head = rho * G_M_S2 * dz / 1000.0
    dp = max(0.0, loss / 1000.0) + head
    regime = "laminar, f = 64/Re" if 1e-12 <= Re < 2300.0 else "turbulent, Swamee-Jain"
    ex.step(f"{label}: inlet rho = {f(rho)} kg/m3, mu = {mu:.6e} Pa s; A = pi D^2/4 = {A:.6e} m2; "
            f"V = m/(rho A) = {f(V)} m/s; Re = rho V D/mu = {f(Re, 2)} ({regime}); f = {f(fr, 8)}; "
            f"friction + fittings (f L/D + K) rho V^2/2 = {f(loss / 1000.0)} kPa"
            + (f"; static head rho g dz = {f(head)} kPa (dz = {dz} m)" if dz else "")
            + f"; total pressure change = {f(dp)} kPa")
    return dp, Re, fr


# --------------------------------------------------------------------------
# Power cycles
# --------------------------------------------------------------------------
def simple_rankine(ex: Example, loop: Loop, names, boiler, turbine, condenser, pump, first_state=1):
    """Boiler -> Turbine -> Condenser -> Pump -> Boiler, the hand walk of T1, T2
    and the steam loop of C2."""
    fl, m = loop.fluid, loop.mass_flow
    nb, nt, nc, npump = names
    ex.step(f"**{loop.name}** ({fl.name}, {m} kg/s). Loop mass flow on State {first_state} "
            f"(the first connection); a closed loop carries it everywhere.")
    P2 = turbine["P_out_kPa"]
    P3 = P2 - condenser["pressure_drop_kPa"]
    h3 = fl.h_px(P3, condenser["outlet_quality"])
    ex.step(f"{nc} outlet: P = turbine outlet {P2} kPa - condenser dp {condenser['pressure_drop_kPa']} "
            f"= {f(P3, 3)} kPa; saturated liquid h = h_px(P, 0) = {f(h3)} kJ/kg")
    P4 = pump["P_out_kPa"]
    h4 = pump_step(ex, fl, f"{npump} to {P4} kPa (eta {pump['eta_isentropic']})", P3, h3, P4,
                  pump["eta_isentropic"])
    P1 = P4 - boiler["pressure_drop_kPa"]
    h1 = fl.h_pt(P1, boiler["T_out_C"])
    ex.step(f"{nb} outlet: P = {P4} - {boiler['pressure_drop_kPa']} = {f(P1, 3)} kPa; "
            f"h = h_pt(P, {boiler['T_out_C']} degC) = {f(h1)} kJ/kg")
    h2 = expand(ex, fl, f"{nt} to {P2} kPa (eta {turbine['eta_isentropic']})", P1, h1, P2,
                turbine["eta_isentropic"])
    n = first_state
    add_state(loop, n, nb, nt, P1, h1, m)
    add_state(loop, n + 1, nt, nc, P2, h2, m)
    add_state(loop, n + 2, nc, npump, P3, h3, m)
    add_state(loop, n + 3, npump, nb, P4, h4, m)
    add_component(loop, nb, "Boiler", heat=m * (h1 - h4), dp=P4 - P1)
    add_component(loop, nt, "Turbine", work=m * (h1 - h2), dp=P1 - P2)
    add_component(loop, nc, "Condenser", heat=m * (h3 - h2), dp=P2 - P3)
    add_component(loop, npump, "Pump", work=-m * (h4 - h3), dp=P3 - P4)


def rankine_inputs(ex, loop_name, names, boiler, turbine, condenser, pump):
    nb, nt, nc, npump = names
    ex.inputs += [(loop_name, nb, "Boiler", boiler), (loop_name, nt, "Turbine", turbine),
                  (loop_name, nc, "Condenser", condenser), (loop_name, npump, "Pump", pump)]


def t1():
    ex = Example("T1", "Ideal Rankine Cycle", "Ideal Rankine Cycle (verified T1)",
                 "Isentropic turbine and pump, 8 MPa / 8 kPa.")
    loop = Loop("Loop 1", Fluid("Water"), 1.2)
    ex.loops.append(loop)
    boiler = {"pressure_drop_kPa": 0.0, "outlet_mode": "Temperature", "T_out_C": 480.0}
    turbine = {"P_out_kPa": 8.0, "eta_isentropic": 1.0}
    condenser = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    pump = {"P_out_kPa": 8000.0, "eta_isentropic": 1.0}
    names = ("Boiler", "Turbine", "Condenser", "Pump")
    rankine_inputs(ex, loop.name, names, boiler, turbine, condenser, pump)
    simple_rankine(ex, loop, names, boiler, turbine, condenser, pump)
    return ex


def t2():
    ex = Example("T2", "Superheated Rankine with Losses",
                 "Superheated Rankine with Losses (verified T2)",
                 "Real machines and component pressure drops (~40 MW).")
    loop = Loop("Loop 1", Fluid("Water"), 35.0)
    ex.loops.append(loop)
    boiler = {"pressure_drop_kPa": 150.0, "outlet_mode": "Temperature", "T_out_C": 540.0}
    turbine = {"P_out_kPa": 7.0, "eta_isentropic": 0.87}
    condenser = {"pressure_drop_kPa": 2.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    pump = {"P_out_kPa": 12000.0, "eta_isentropic": 0.8}
    names = ("Boiler", "Turbine", "Condenser", "Pump")
    rankine_inputs(ex, loop.name, names, boiler, turbine, condenser, pump)
    simple_rankine(ex, loop, names, boiler, turbine, condenser, pump)
    ex.remarks.append("The condenser's 2 kPa drop puts its saturated-liquid outlet at 5 kPa, "
                      "so the pump draws from 5 kPa, not from the 7 kPa turbine exhaust.")
    return ex


def t3():
    ex = Example("T3", "Reheat Rankine Cycle", "Reheat Rankine Cycle (verified T3)",
                 "Reheat to 500 degC between HP and LP turbines.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 15.0)
    ex.loops.append(loop)
    m = loop.mass_flow
    boiler = {"pressure_drop_kPa": 0.0, "outlet_mode": "Temperature", "T_out_C": 520.0}
    hp = {"P_out_kPa": 1500.0, "eta_isentropic": 0.9}
    reheater = {"pressure_drop_kPa": 30.0, "outlet_mode": "Temperature", "T_out_C": 500.0}
    lp = {"P_out_kPa": 6.0, "eta_isentropic": 0.88}
    condenser = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    pump = {"P_out_kPa": 10000.0, "eta_isentropic": 0.85}
    ex.inputs += [(loop.name, "Boiler", "Boiler", boiler), (loop.name, "HP Turbine", "Turbine", hp),
                  (loop.name, "Reheater", "Heater", reheater), (loop.name, "LP Turbine", "Turbine", lp),
                  (loop.name, "Condenser", "Condenser", condenser), (loop.name, "Pump", "Pump", pump)]
    ex.step(f"**{loop.name}** (Water, {m} kg/s).")
    P5 = lp["P_out_kPa"]
    h5 = fl.h_px(P5, 0.0)
    ex.step(f"Condenser outlet: P = LP turbine outlet {P5} kPa; saturated liquid h = h_px(P, 0) = {f(h5)} kJ/kg")
    P6 = pump["P_out_kPa"]
    h6 = pump_step(ex, fl, f"Pump to {P6} kPa (eta {pump['eta_isentropic']})", P5, h5, P6, pump["eta_isentropic"])
    P1 = P6
    h1 = fl.h_pt(P1, boiler["T_out_C"])
    ex.step(f"Boiler outlet: P = {f(P1, 3)} kPa (no drop); h = h_pt(P, 520 degC) = {f(h1)} kJ/kg")
    P2 = hp["P_out_kPa"]
    h2 = expand(ex, fl, f"HP Turbine to {P2} kPa (eta 0.9)", P1, h1, P2, hp["eta_isentropic"])
    P3 = P2 - reheater["pressure_drop_kPa"]
    h3 = fl.h_pt(P3, reheater["T_out_C"])
    ex.step(f"Reheater outlet: P = {P2} - 30 = {f(P3, 3)} kPa; h = h_pt(P, 500 degC) = {f(h3)} kJ/kg")
    h4 = expand(ex, fl, f"LP Turbine to {P5} kPa (eta 0.88)", P3, h3, P5, lp["eta_isentropic"])
    for i, (a, b, P, h) in enumerate([("Boiler", "HP Turbine", P1, h1), ("HP Turbine", "Reheater", P2, h2),
                                      ("Reheater", "LP Turbine", P3, h3), ("LP Turbine", "Condenser", P5, h4),
                                      ("Condenser", "Pump", P5, h5), ("Pump", "Boiler", P6, h6)], 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Boiler", "Boiler", heat=m * (h1 - h6), dp=P6 - P1)
    add_component(loop, "HP Turbine", "Turbine", work=m * (h1 - h2), dp=P1 - P2)
    add_component(loop, "Reheater", "Heater", heat=m * (h3 - h2), dp=P2 - P3)
    add_component(loop, "LP Turbine", "Turbine", work=m * (h3 - h4), dp=P3 - P5)
    add_component(loop, "Condenser", "Condenser", heat=m * (h5 - h4), dp=0.0)
    add_component(loop, "Pump", "Pump", work=-m * (h6 - h5), dp=P5 - P6)
    return ex


def t4():
    ex = Example("T4", "Regenerative Rankine (Open FWH)", "Regenerative Rankine, Open FWH (verified T4)",
                 "18% extraction to an open feedwater heater.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 20.0)
    ex.loops.append(loop)
    m = loop.mass_flow
    boiler = {"pressure_drop_kPa": 0.0, "outlet_mode": "Temperature", "T_out_C": 500.0}
    hp = {"P_out_kPa": 800.0, "eta_isentropic": 0.87}
    split = {"split_fraction": 0.18, "pressure_drop_kPa": 0.0}
    lp = {"P_out_kPa": 7.5, "eta_isentropic": 0.87}
    condenser = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    cpump = {"P_out_kPa": 800.0, "eta_isentropic": 0.8}
    fwh = {"pressure_drop_kPa": 0.0}
    fpump = {"P_out_kPa": 8000.0, "eta_isentropic": 0.8}
    ex.inputs += [(loop.name, "Boiler", "Boiler", boiler), (loop.name, "HP Turbine", "Turbine", hp),
                  (loop.name, "Extraction Split", "Splitter", split), (loop.name, "LP Turbine", "Turbine", lp),
                  (loop.name, "Condenser", "Condenser", condenser),
                  (loop.name, "Condensate Pump", "Pump", cpump), (loop.name, "Open FWH", "Mixer", fwh),
                  (loop.name, "Feed Pump", "Pump", fpump)]
    y = split["split_fraction"]
    m_ext, m_lp = y * m, (1.0 - y) * m
    ex.step(f"**{loop.name}** (Water). The loop mass flow {m} kg/s sits on State 1 (boiler to HP turbine). "
            f"The split fraction is an input, so no energy balance is needed for it: extraction "
            f"y m = {y} x {m} = {f(m_ext)} kg/s (outlet 1 of the splitter to inlet 2 of the open FWH), "
            f"LP flow (1 - y) m = {f(m_lp)} kg/s.")
    P1 = fpump["P_out_kPa"]
    h1 = fl.h_pt(P1, boiler["T_out_C"])
    ex.step(f"Boiler outlet: P = feed pump outlet {P1} kPa; h = h_pt(P, 500 degC) = {f(h1)} kJ/kg")
    P2 = hp["P_out_kPa"]
    h2 = expand(ex, fl, "HP Turbine to 800 kPa (eta 0.87)", P1, h1, P2, hp["eta_isentropic"])
    ex.step(f"Extraction Split: both outlets at {P2} kPa and h = {f(h2)} kJ/kg")
    P5 = lp["P_out_kPa"]
    h5 = expand(ex, fl, "LP Turbine to 7.5 kPa (eta 0.87)", P2, h2, P5, lp["eta_isentropic"])
    h6 = fl.h_px(P5, 0.0)
    ex.step(f"Condenser outlet: saturated liquid at {P5} kPa, h = {f(h6)} kJ/kg")
    P7 = cpump["P_out_kPa"]
    h7 = pump_step(ex, fl, "Condensate Pump to 800 kPa (eta 0.8)", P5, h6, P7, cpump["eta_isentropic"])
    P8 = min(P7, P2) - fwh["pressure_drop_kPa"]
    h8 = (h7 * m_lp + h2 * m_ext) / m
    ex.step(f"Open FWH (adiabatic mixer): P = min({P7}, {P2}) = {f(P8, 3)} kPa; "
            f"h = (m_lp h_7 + m_ext h_3) / m = ({f(m_lp)} x {f(h7)} + {f(m_ext)} x {f(h2)}) / {m} = {f(h8)} kJ/kg")
    hf800 = fl.h_px(P8, 0.0)
    st8 = fl.state(P8, h8)
    state = (f"two-phase (quality {f(st8['x'], 5)})" if st8["x"] is not None else
             f"subcooled by {f(fl.T_sat(P8) - st8['T_C'], 3)} K")
    ex.remarks.append(
        f"With the fixed 18% extraction the open FWH outlet is not saturated liquid: h_8 = {f(h8, 3)} kJ/kg "
        f"against h_f({P8:g} kPa) = {f(hf800, 3)} kJ/kg, so the feed water leaves the heater {state}. "
        "An open FWH designed for a saturated-liquid outlet would need the extraction fraction "
        f"y = (h_f - h_7) / (h_3 - h_7) = {f((hf800 - h7) / (h2 - h7), 5)}; the example fixes 0.18 instead "
        "and the numbers here follow the input.")
    P9 = fpump["P_out_kPa"]
    h9 = pump_step(ex, fl, "Feed Pump to 8000 kPa (eta 0.8)", P8, h8, P9, fpump["eta_isentropic"])
    rows = [("Boiler", "HP Turbine", P1, h1, m), ("HP Turbine", "Extraction Split", P2, h2, m),
            ("Extraction Split", "Open FWH", P2, h2, m_ext), ("Extraction Split", "LP Turbine", P2, h2, m_lp),
            ("LP Turbine", "Condenser", P5, h5, m_lp), ("Condenser", "Condensate Pump", P5, h6, m_lp),
            ("Condensate Pump", "Open FWH", P7, h7, m_lp), ("Open FWH", "Feed Pump", P8, h8, m),
            ("Feed Pump", "Boiler", P9, h9, m)]
    for i, (a, b, P, h, mm) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, mm)
    add_component(loop, "Boiler", "Boiler", heat=m * (h1 - h9), dp=P9 - P1)
    add_component(loop, "HP Turbine", "Turbine", work=m * (h1 - h2), dp=P1 - P2)
    add_component(loop, "Extraction Split", "Splitter", dp=0.0)
    add_component(loop, "LP Turbine", "Turbine", work=m_lp * (h2 - h5), dp=P2 - P5)
    add_component(loop, "Condenser", "Condenser", heat=m_lp * (h6 - h5), dp=0.0)
    add_component(loop, "Condensate Pump", "Pump", work=-m_lp * (h7 - h6), dp=P5 - P7)
    add_component(loop, "Open FWH", "Mixer")
    add_component(loop, "Feed Pump", "Pump", work=-m * (h9 - h8), dp=P8 - P9)
    return ex


def recuperator_duty(ex: Example, fl: Fluid, Phi, hhi, mhi, Pci, hci, mci, dph, dpc, eps):
    """Effectiveness model: q = eps * min(hot-side limit, cold-side limit), each
    limit taken at the other stream's inlet temperature and the own outlet
    pressure."""
    Th = fl.state(max(Phi, 0.05), hhi)["T_C"]
    Tc = fl.state(max(Pci, 0.05), hci)["T_C"]
    h_hot_at_Tc = fl.h_pt(max(Phi - dph, 0.05), Tc)
    h_cold_at_Th = fl.h_pt(max(Pci - dpc, 0.05), Th)
    q_hot = abs(mhi) * (hhi - h_hot_at_Tc)
    q_cold = abs(mci) * (h_cold_at_Th - hci)
    qmax = min(q_hot, q_cold)
    q = eps * max(0.0, qmax)
    ex.step(f"Recuperator duty: T_hot,in = {f(Th)} degC, T_cold,in = {f(Tc)} degC. "
            f"Hot-side limit m (h_hot,in - h_pt({f(Phi - dph, 3)} kPa, T_cold,in)) = {f(mhi)} x ({f(hhi)} - {f(h_hot_at_Tc)}) = {f(q_hot)} kW; "
            f"cold-side limit m (h_pt({f(Pci - dpc, 3)} kPa, T_hot,in) - h_cold,in) = {f(mci)} x ({f(h_cold_at_Th)} - {f(hci)}) = {f(q_cold)} kW; "
            f"q_max = {f(qmax)} kW; q = {eps} x q_max = {f(q)} kW")
    return q


def t7():
    ex = Example("T7", "Recuperated Helium Brayton", "Recuperated Helium Brayton (verified T7)",
                 "Closed Brayton with 85%-effective recuperator.")
    fl = Fluid("Helium")
    loop = Loop("Loop 1", fl, 4.0)
    ex.loops.append(loop)
    m = loop.mass_flow
    comp = {"P_out_kPa": 1400.0, "eta_isentropic": 0.85}
    rec = {"hot_pressure_drop_kPa": 15.0, "cold_pressure_drop_kPa": 15.0, "effectiveness": 0.85}
    heater = {"pressure_drop_kPa": 20.0, "outlet_mode": "Temperature", "T_out_C": 750.0}
    turb = {"P_out_kPa": 350.0, "eta_isentropic": 0.9}
    cooler = {"pressure_drop_kPa": 10.0, "outlet_mode": "Temperature", "T_out_C": 40.0}
    ex.inputs += [(loop.name, "Compressor", "Compressor", comp), (loop.name, "Recuperator", "Recuperator", rec),
                  (loop.name, "Reactor Heater", "Heater", heater), (loop.name, "Turbine", "Turbine", turb),
                  (loop.name, "Precooler", "Cooler", cooler)]
    ex.step(f"**{loop.name}** (Helium, {m} kg/s). Pressures first, round the loop: compressor 1400 kPa, "
            "recuperator cold side -15 -> 1385, heater -20 -> 1365, turbine 350, recuperator hot side -15 -> 335, "
            "precooler -10 -> 325 kPa at the compressor inlet.")
    P1 = comp["P_out_kPa"]
    P2 = P1 - rec["cold_pressure_drop_kPa"]
    P3 = P2 - heater["pressure_drop_kPa"]
    P4 = turb["P_out_kPa"]
    P5 = P4 - rec["hot_pressure_drop_kPa"]
    P6 = P5 - cooler["pressure_drop_kPa"]
    h6 = fl.h_pt(P6, cooler["T_out_C"])
    ex.step(f"Precooler outlet: h = h_pt({f(P6, 3)} kPa, 40 degC) = {f(h6)} kJ/kg")
    h1 = compress(ex, fl, "Compressor to 1400 kPa (eta 0.85)", P6, h6, P1, comp["eta_isentropic"])
    h3 = fl.h_pt(P3, heater["T_out_C"])
    ex.step(f"Reactor Heater outlet: h = h_pt({f(P3, 3)} kPa, 750 degC) = {f(h3)} kJ/kg. The heater fixes "
            "the turbine inlet whatever the recuperator does, so no iteration is needed.")
    h4 = expand(ex, fl, "Turbine to 350 kPa (eta 0.9)", P3, h3, P4, turb["eta_isentropic"])
    q = recuperator_duty(ex, fl, P4, h4, m, P1, h1, m, rec["hot_pressure_drop_kPa"],
                         rec["cold_pressure_drop_kPa"], rec["effectiveness"])
    h5 = h4 - q / m
    h2 = h1 + q / m
    ex.step(f"Recuperator outlets: hot h = {f(h4)} - q/m = {f(h5)} kJ/kg; cold h = {f(h1)} + q/m = {f(h2)} kJ/kg")
    rows = [("Compressor", "Recuperator", P1, h1), ("Recuperator", "Reactor Heater", P2, h2),
            ("Reactor Heater", "Turbine", P3, h3), ("Turbine", "Recuperator", P4, h4),
            ("Recuperator", "Precooler", P5, h5), ("Precooler", "Compressor", P6, h6)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Compressor", "Compressor", work=-m * (h1 - h6), dp=P6 - P1)
    add_component(loop, "Recuperator", "Recuperator", heat=m * (h5 - h4), dp=P4 - P5)
    # Helium is very nearly a perfect monatomic gas: (gamma - 1)/gamma = 0.4.
    T6K = cooler["T_out_C"] + 273.15
    T1_ig = T6K + T6K * ((P1 / P6) ** 0.4 - 1.0) / comp["eta_isentropic"] - 273.15
    T3K = heater["T_out_C"] + 273.15
    T4_ig = T3K - turb["eta_isentropic"] * T3K * (1.0 - (P4 / P3) ** 0.4) - 273.15
    T1_rf, T4_rf = fl.state(P1, h1)["T_C"], fl.state(P4, h4)["T_C"]
    ex.remarks.append(
        f"Perfect-gas cross-check (monatomic, T2s/T1 = (P2/P1)^0.4): compressor exit {f(T1_ig, 3)} degC against "
        f"{f(T1_rf, 3)} degC from CoolProp, turbine exit {f(T4_ig, 3)} degC against {f(T4_rf, 3)} degC. The small "
        f"recuperator temperature difference (turbine exit only {f(T4_rf - T1_rf, 1)} K above compressor exit) "
        "is what limits the recuperated duty and the efficiency.")
    add_component(loop, "Reactor Heater", "Heater", heat=m * (h3 - h2), dp=P2 - P3)
    add_component(loop, "Turbine", "Turbine", work=m * (h3 - h4), dp=P3 - P4)
    add_component(loop, "Precooler", "Cooler", heat=m * (h6 - h5), dp=P5 - P6)
    return ex


def t8():
    ex = Example("T8", "Open Brayton Gas Turbine", "Open Brayton Gas Turbine (verified T8)",
                 "Ambient intake to exhaust, Duty-mode combustor.")
    fl = Fluid("Air")
    loop = Loop("Loop 1", fl, 12.0)
    ex.loops.append(loop)
    src = {"P_out_kPa": 100.0, "T_out_C": 25.0, "mass_flow_kg_s": 12.0}
    comp = {"P_out_kPa": 900.0, "eta_isentropic": 0.84}
    comb = {"pressure_drop_kPa": 25.0, "outlet_mode": "Duty", "duty_kW": 6000.0, "efficiency": 0.97}
    turb = {"P_out_kPa": 102.0, "eta_isentropic": 0.89}
    ex.inputs += [(loop.name, "Ambient Intake", "Source", src), (loop.name, "Compressor", "Compressor", comp),
                  (loop.name, "Combustor", "Heater", comb), (loop.name, "Turbine", "Turbine", turb),
                  (loop.name, "Exhaust", "Sink", {})]
    m = src["mass_flow_kg_s"]
    ex.step(f"**{loop.name}** (Air as CoolProp's pseudo-pure fluid). Open chain: the Source sets P, h and m.")
    P1 = src["P_out_kPa"]
    h1 = fl.h_pt(P1, src["T_out_C"])
    ex.step(f"Ambient Intake: P = 100 kPa, h = h_pt(100 kPa, 25 degC) = {f(h1)} kJ/kg, m = {m} kg/s")
    P2 = comp["P_out_kPa"]
    h2 = compress(ex, fl, "Compressor to 900 kPa (eta 0.84)", P1, h1, P2, comp["eta_isentropic"])
    P3 = P2 - comb["pressure_drop_kPa"]
    q = comb["efficiency"] * comb["duty_kW"]
    h3 = h2 + q / m
    ex.step(f"Combustor (Duty mode): P = 900 - 25 = {f(P3, 3)} kPa; heat reaching the air = efficiency x duty "
            f"= 0.97 x 6000 = {f(q, 3)} kW; h = h_in + {f(q, 3)}/{m} = {f(h3)} kJ/kg")
    P4 = turb["P_out_kPa"]
    h4 = expand(ex, fl, "Turbine to 102 kPa (eta 0.89)", P3, h3, P4, turb["eta_isentropic"])
    rows = [("Ambient Intake", "Compressor", P1, h1), ("Compressor", "Combustor", P2, h2),
            ("Combustor", "Turbine", P3, h3), ("Turbine", "Exhaust", P4, h4)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Ambient Intake", "Source")
    add_component(loop, "Compressor", "Compressor", work=-m * (h2 - h1), dp=P1 - P2)
    add_component(loop, "Combustor", "Heater", heat=m * (h3 - h2), dp=P2 - P3)
    add_component(loop, "Turbine", "Turbine", work=m * (h3 - h4), dp=P3 - P4)
    add_component(loop, "Exhaust", "Sink")
    ex.remarks.append("The program's heat input is the heat that reaches the stream (0.97 x 6000 = 5820 kW), "
                      "not the 6000 kW fuel duty; the efficiency below is therefore per heat absorbed. "
                      "Per fuel duty it would be net / 6000 kW. The exhaust enthalpy leaves with the stream "
                      "and is not counted as heat rejected (no component rejects it).")
    return ex


# --------------------------------------------------------------------------
# Refrigeration
# --------------------------------------------------------------------------
def vcr(ex, loop, names, evap, comp, cond, valve, first_state=1, cooler_kind="Condenser"):
    """Evaporator -> Compressor -> Condenser/Gas cooler -> Throttle -> Evaporator."""
    fl, m = loop.fluid, loop.mass_flow
    ne, ncomp, nc, nv = names
    ex.step(f"**{loop.name}** ({fl.name}, {m} kg/s on State {first_state}).")
    P4 = valve["P_out_kPa"]
    P1 = P4 - evap["pressure_drop_kPa"]
    if evap["outlet_mode"] == "Quality":
        h1 = fl.h_px(P1, evap["outlet_quality"])
        ex.step(f"{ne} outlet: P = throttle outlet {P4} kPa (no drop); saturated vapour h = h_px(P, 1) = {f(h1)} kJ/kg "
                f"(T_sat = {f(fl.T_sat(P1), 4)} degC)")
    else:
        h1 = fl.h_pt(P1, evap["T_out_C"])
        Ts = fl.T_sat(P1)
        ex.step(f"{ne} outlet: P = throttle outlet {P4} kPa (no drop); h = h_pt(P, {evap['T_out_C']} degC) = {f(h1)} kJ/kg; "
                f"T_sat({P1} kPa) = {f(Ts, 4)} degC, so the superheat is {f(evap['T_out_C'] - Ts, 4)} K")
    P2 = comp["P_out_kPa"]
    h2 = compress(ex, fl, f"{ncomp} to {P2} kPa (eta {comp['eta_isentropic']})", P1, h1, P2, comp["eta_isentropic"])
    P3 = P2 - cond["pressure_drop_kPa"]
    if cond["outlet_mode"] == "Quality":
        h3 = fl.h_px(P3, cond["outlet_quality"])
        ex.step(f"{nc} outlet: saturated liquid at {f(P3, 3)} kPa, h = h_px(P, 0) = {f(h3)} kJ/kg")
    else:
        h3 = fl.h_pt(P3, cond["T_out_C"])
        ex.step(f"{nc} outlet: h = h_pt({f(P3, 3)} kPa, {cond['T_out_C']} degC) = {f(h3)} kJ/kg")
    h4 = h3
    ex.step(f"{nv} (isenthalpic): P = {P4} kPa, h = {f(h4)} kJ/kg, quality {f(fl.state(P4, h4)['x'], 6)}")
    n = first_state
    for i, (a, b, P, h) in enumerate([(ne, ncomp, P1, h1), (ncomp, nc, P2, h2), (nc, nv, P3, h3), (nv, ne, P4, h4)]):
        add_state(loop, n + i, a, b, P, h, m)
    add_component(loop, ne, "Evaporator", heat=m * (h1 - h4), dp=P4 - P1)
    add_component(loop, ncomp, "Compressor", work=-m * (h2 - h1), dp=P1 - P2)
    add_component(loop, nc, cooler_kind, heat=m * (h3 - h2), dp=P2 - P3)
    add_component(loop, nv, "Throttle", dp=P3 - P4)


def t5():
    ex = Example("T5", "Vapor-Compression Refrigeration", "Vapor-Compression Refrigeration (verified T5)",
                 "R134a with superheat and a TXV.")
    loop = Loop("Loop 1", Fluid("R134a"), 0.045)
    ex.loops.append(loop)
    evap = {"pressure_drop_kPa": 0.0, "outlet_mode": "Temperature", "T_out_C": 5.0}
    comp = {"P_out_kPa": 1100.0, "eta_isentropic": 0.78}
    cond = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    txv = {"P_out_kPa": 240.0}
    names = ("Evaporator", "Compressor", "Condenser", "TXV")
    ex.inputs += [(loop.name, n, k, p) for n, k, p in zip(names, ("Evaporator", "Compressor", "Condenser", "Throttle"),
                                                             (evap, comp, cond, txv))]
    vcr(ex, loop, names, evap, comp, cond, txv)
    Ts = loop.fluid.T_sat(240.0)
    ex.remarks.append(f"The example's notes speak of \"5 degC superheat\"; the input is an evaporator outlet "
                      f"temperature of 5 degC, and with T_sat(240 kPa) = {f(Ts, 3)} degC the actual superheat "
                      f"is {f(5.0 - Ts, 3)} K. The numbers here follow the input.")
    return ex


def t6():
    ex = Example("T6", "Refrigeration with Suction-Line HX", "Refrigeration with Suction-Line HX (verified T6)",
                 "Recuperator as suction-line heat exchanger.")
    fl = Fluid("R134a")
    loop = Loop("Loop 1", fl, 0.05)
    ex.loops.append(loop)
    m = loop.mass_flow
    evap = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 1.0}
    slhx = {"hot_pressure_drop_kPa": 0.0, "cold_pressure_drop_kPa": 0.0, "effectiveness": 0.6}
    comp = {"P_out_kPa": 1200.0, "eta_isentropic": 0.8}
    cond = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    txv = {"P_out_kPa": 200.0}
    ex.inputs += [(loop.name, "Evaporator", "Evaporator", evap), (loop.name, "Suction-line HX", "Recuperator", slhx),
                  (loop.name, "Compressor", "Compressor", comp), (loop.name, "Condenser", "Condenser", cond),
                  (loop.name, "TXV", "Throttle", txv)]
    ex.step(f"**{loop.name}** (R134a, {m} kg/s). Both recuperator inlets are fixed outright (saturated "
            "vapour from the evaporator, saturated liquid from the condenser), so the duty follows directly.")
    P1 = txv["P_out_kPa"]
    h1 = fl.h_px(P1, 1.0)
    ex.step(f"Evaporator outlet (cold inlet of the HX): saturated vapour at {P1} kPa, h = {f(h1)} kJ/kg")
    P4 = comp["P_out_kPa"]
    h4 = fl.h_px(P4, 0.0)
    ex.step(f"Condenser outlet (hot inlet of the HX): saturated liquid at {P4} kPa, h = {f(h4)} kJ/kg")
    q = recuperator_duty(ex, fl, P4, h4, m, P1, h1, m, 0.0, 0.0, slhx["effectiveness"])
    h5 = h4 - q / m
    h2 = h1 + q / m
    ex.step(f"HX outlets: liquid to the TXV h = {f(h5)} kJ/kg (subcooled); suction vapour h = {f(h2)} kJ/kg "
            f"(T = {f(fl.state(P1, h2)['T_C'], 4)} degC)")
    h3 = compress(ex, fl, "Compressor to 1200 kPa (eta 0.8)", P1, h2, P4, comp["eta_isentropic"])
    h6 = h5
    ex.step(f"TXV (isenthalpic) to {P1} kPa: h = {f(h6)} kJ/kg, quality {f(fl.state(P1, h6)['x'], 6)}")
    rows = [("Evaporator", "Suction-line HX", P1, h1), ("Suction-line HX", "Compressor", P1, h2),
            ("Compressor", "Condenser", P4, h3), ("Condenser", "Suction-line HX", P4, h4),
            ("Suction-line HX", "TXV", P4, h5), ("TXV", "Evaporator", P1, h6)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Evaporator", "Evaporator", heat=m * (h1 - h6), dp=0.0)
    add_component(loop, "Suction-line HX", "Recuperator", heat=m * (h5 - h4), dp=0.0)
    add_component(loop, "Compressor", "Compressor", work=-m * (h3 - h2), dp=P1 - P4)
    add_component(loop, "Condenser", "Condenser", heat=m * (h4 - h3), dp=0.0)
    add_component(loop, "TXV", "Throttle", dp=P4 - P1)
    return ex


def t9():
    ex = Example("T9", "Transcritical CO2 Heat Pump", "Transcritical CO2 Heat Pump (verified T9)",
                 "Supercritical gas cooler and JT throttle.")
    loop = Loop("Loop 1", Fluid("CO2"), 0.5)
    ex.loops.append(loop)
    evap = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 1.0}
    comp = {"P_out_kPa": 10000.0, "eta_isentropic": 0.8}
    gc = {"pressure_drop_kPa": 0.0, "outlet_mode": "Temperature", "T_out_C": 35.0}
    jt = {"P_out_kPa": 3500.0}
    names = ("Evaporator", "Compressor", "Gas Cooler", "JT Valve")
    ex.inputs += [(loop.name, n, k, p) for n, k, p in zip(names, ("Evaporator", "Compressor", "Cooler", "Throttle"),
                                                             (evap, comp, gc, jt))]
    vcr(ex, loop, names, evap, comp, gc, jt, cooler_kind="Cooler")
    ex.remarks.append("Although a heat pump, the loop is summarised as the program defines it: its net work is "
                      "negative and an evaporator takes up heat, so it reports a refrigeration COP "
                      "(evaporator heat / compressor work). The heating COP would be gas-cooler heat / compressor "
                      "work = 1 + refrigeration COP.")
    return ex


# --------------------------------------------------------------------------
# Hydraulics and flow devices
# --------------------------------------------------------------------------
def f1():
    ex = Example("F1", "Pumped Transfer Line (Turbulent)", "Pumped Transfer Line, Turbulent (verified F1)",
                 "Darcy-Weisbach pipes, minor losses, computed bend K.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 12.0)
    ex.loops.append(loop)
    src = {"P_out_kPa": 300.0, "T_out_C": 20.0, "mass_flow_kg_s": 12.0}
    pump = {"P_out_kPa": 1200.0, "eta_isentropic": 0.75}
    main = {"pressure_model": "Darcy-Weisbach", "length_m": 85.0, "diameter_m": 0.1, "roughness_m": 4.5e-05,
            "minor_loss_K": 2.5, "heat_loss_kW": 0.0}
    bend = {"loss_model": "Computed from geometry", "angle_deg": 90.0, "diameter_m": 0.1, "roughness_m": 4.5e-05}
    branch = {"pressure_model": "Darcy-Weisbach", "length_m": 40.0, "diameter_m": 0.08, "roughness_m": 0.00015,
              "minor_loss_K": 0.0, "heat_loss_kW": 0.0}
    ex.inputs += [(loop.name, "Supply", "Source", src), (loop.name, "Transfer Pump", "Pump", pump),
                  (loop.name, "Main DN100", "Pipe", main), (loop.name, "90deg Bend", "Bend", bend),
                  (loop.name, "Branch DN80", "Pipe", branch), (loop.name, "Delivery", "Sink", {})]
    m = src["mass_flow_kg_s"]
    ex.step("**Loop 1** (Water). Open chain from the Source; each pipe and the bend is evaluated at its own inlet state.")
    P1 = src["P_out_kPa"]
    h1 = fl.h_pt(P1, src["T_out_C"])
    ex.step(f"Supply: P = 300 kPa, h = h_pt(300 kPa, 20 degC) = {f(h1)} kJ/kg, m = {m} kg/s")
    P2 = pump["P_out_kPa"]
    h2 = pump_step(ex, fl, "Transfer Pump to 1200 kPa (eta 0.75)", P1, h1, P2, pump["eta_isentropic"])
    dp3, Re3, f3 = darcy_pipe(ex, fl, "Main DN100 (L 85 m, D 0.1 m, eps 4.5e-5 m, K 2.5)", P2, h2, m,
                              main["length_m"], main["diameter_m"], main["roughness_m"], main["minor_loss_K"])
    P3, h3 = P2 - dp3, h2
    # Bend: K = f Le/D from the geometry, then K rho V^2/2.
    D = bend["diameter_m"]
    rho, mu, A, V, Re4 = flow(fl, P3, h3, m, D)
    f4 = darcy_friction(Re4, bend["roughness_m"], D)
    LeD = elbow_le_over_d(bend["angle_deg"])
    K4 = max(0.0, f4 * LeD)
    dp4 = max(0.0, K4 * 0.5 * rho * V * V / 1000.0)
    ex.step(f"90deg Bend: inlet rho = {f(rho)} kg/m3, V = {f(V)} m/s, Re = {f(Re4, 2)}, f = {f(f4, 8)}; "
            f"Le/D(90 deg) = {LeD}; K = f Le/D = {f(K4, 8)}; dp = K rho V^2/2 = {f(dp4)} kPa")
    P4, h4 = P3 - dp4, h3
    dp5, Re5, f5 = darcy_pipe(ex, fl, "Branch DN80 (L 40 m, D 0.08 m, eps 1.5e-4 m)", P4, h4, m,
                              branch["length_m"], branch["diameter_m"], branch["roughness_m"], branch["minor_loss_K"])
    P5, h5 = P4 - dp5, h4
    rows = [("Supply", "Transfer Pump", P1, h1), ("Transfer Pump", "Main DN100", P2, h2),
            ("Main DN100", "90deg Bend", P3, h3), ("90deg Bend", "Branch DN80", P4, h4),
            ("Branch DN80", "Delivery", P5, h5)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Supply", "Source")
    add_component(loop, "Transfer Pump", "Pump", work=-m * (h2 - h1), dp=P1 - P2)
    add_component(loop, "Main DN100", "Pipe", dp=P2 - P3, reynolds=Re3, friction_factor=f3, minor_loss_K=2.5)
    add_component(loop, "90deg Bend", "Bend", dp=P3 - P4, reynolds=Re4, friction_factor=f4, minor_loss_K=K4)
    add_component(loop, "Branch DN80", "Pipe", dp=P4 - P5, reynolds=Re5, friction_factor=f5)
    add_component(loop, "Delivery", "Sink")
    for label, Re, eps, D, fsj in (("Main DN100", Re3, 4.5e-05, 0.1, f3), ("Branch DN80", Re5, 0.00015, 0.08, f5)):
        fc = colebrook(Re, eps, D)
        ex.remarks.append(f"{label}: the Swamee-Jain friction factor {f(fsj, 6)} against the implicit Colebrook "
                          f"equation solved by iteration, {f(fc, 6)} ({f(100 * (fsj - fc) / fc, 3)}%): within the "
                          "explicit formula's known accuracy of about 1%.")
    rho1 = fl.state(P1, h1)["rho_kg_m3"]
    ex.remarks.append(f"Hydraulic power m dP / rho = {f(m * (P2 - P1) / rho1, 4)} kW against the pump's shaft "
                      f"work {f(m * (h2 - h1), 4)} kW: ratio {f(m * (P2 - P1) / rho1 / (m * (h2 - h1)), 5)}, "
                      "the 0.75 isentropic efficiency as expected for a nearly incompressible liquid.")
    return ex


def f2():
    ex = Example("F2", "Laminar Capillary Line", "Laminar Capillary Line (verified F2)", "f = 64/Re at Re about 320.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 0.005)
    ex.loops.append(loop)
    src = {"P_out_kPa": 150.0, "T_out_C": 20.0, "mass_flow_kg_s": 0.005}
    pipe = {"pressure_model": "Darcy-Weisbach", "length_m": 30.0, "diameter_m": 0.02, "roughness_m": 1.5e-06,
            "minor_loss_K": 0.0, "heat_loss_kW": 0.0}
    ex.inputs += [(loop.name, "Reservoir", "Source", src), (loop.name, "Capillary Line", "Pipe", pipe),
                  (loop.name, "Drain", "Sink", {})]
    m = src["mass_flow_kg_s"]
    P1 = src["P_out_kPa"]
    h1 = fl.h_pt(P1, src["T_out_C"])
    ex.step(f"**Loop 1** (Water). Reservoir: P = 150 kPa, h = h_pt(150 kPa, 20 degC) = {f(h1)} kJ/kg, m = {m} kg/s")
    dp, Re, fr = darcy_pipe(ex, fl, "Capillary Line (L 30 m, D 0.02 m)", P1, h1, m, pipe["length_m"],
                            pipe["diameter_m"], pipe["roughness_m"], pipe["minor_loss_K"])
    P2 = P1 - dp
    rho, mu, A, V, _ = flow(fl, P1, h1, m, pipe["diameter_m"])
    hp = 32.0 * mu * pipe["length_m"] * V / pipe["diameter_m"] ** 2 / 1000.0
    ex.step(f"Check with Hagen-Poiseuille, dp = 32 mu L V / D^2 = {f(hp)} kPa (identical to f = 64/Re).")
    add_state(loop, 1, "Reservoir", "Capillary Line", P1, h1, m)
    add_state(loop, 2, "Capillary Line", "Drain", P2, h1, m)
    add_component(loop, "Reservoir", "Source")
    add_component(loop, "Capillary Line", "Pipe", dp=dp, reynolds=Re, friction_factor=fr)
    add_component(loop, "Drain", "Sink")
    return ex


def f3():
    ex = Example("F3", "Pumped Riser and Downcomer", "Pumped Riser and Downcomer (verified F3)",
                 "Signed elevation head: +35 m up, -12 m down.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 6.0)
    ex.loops.append(loop)
    src = {"P_out_kPa": 250.0, "T_out_C": 15.0, "mass_flow_kg_s": 6.0}
    pump = {"P_out_kPa": 1000.0, "eta_isentropic": 0.7}
    riser = {"pressure_model": "Darcy-Weisbach", "length_m": 60.0, "diameter_m": 0.08, "roughness_m": 4.5e-05,
             "minor_loss_K": 0.0, "heat_loss_kW": 0.0, "elevation_change_m": 35.0}
    down = {"pressure_model": "Darcy-Weisbach", "length_m": 25.0, "diameter_m": 0.08, "roughness_m": 4.5e-05,
            "minor_loss_K": 0.0, "heat_loss_kW": 0.0, "elevation_change_m": -12.0}
    ex.inputs += [(loop.name, "Supply", "Source", src), (loop.name, "Booster Pump", "Pump", pump),
                  (loop.name, "Riser DN80 (+35 m)", "Pipe", riser), (loop.name, "Downcomer DN80 (-12 m)", "Pipe", down),
                  (loop.name, "Delivery", "Sink", {})]
    m = src["mass_flow_kg_s"]
    P1 = src["P_out_kPa"]
    h1 = fl.h_pt(P1, src["T_out_C"])
    ex.step(f"**Loop 1** (Water). Supply: P = 250 kPa, h = h_pt(250 kPa, 15 degC) = {f(h1)} kJ/kg, m = {m} kg/s")
    P2 = pump["P_out_kPa"]
    h2 = pump_step(ex, fl, "Booster Pump to 1000 kPa (eta 0.7)", P1, h1, P2, pump["eta_isentropic"])
    dp3, Re3, f3_ = darcy_pipe(ex, fl, "Riser DN80 (L 60 m, dz +35 m)", P2, h2, m, riser["length_m"],
                               riser["diameter_m"], riser["roughness_m"], 0.0, riser["elevation_change_m"])
    P3 = P2 - dp3
    h3 = h2 - G_M_S2 * riser["elevation_change_m"] / 1000.0
    ex.step(f"Riser outlet: P = {f(P2, 3)} - {f(dp3)} = {f(P3)} kPa; h = h_in - g dz/1000 = {f(h2)} - "
            f"{f(G_M_S2 * 35.0 / 1000.0, 7)} = {f(h3)} kJ/kg (potential energy gained)")
    dp4, Re4, f4_ = darcy_pipe(ex, fl, "Downcomer DN80 (L 25 m, dz -12 m)", P3, h3, m, down["length_m"],
                               down["diameter_m"], down["roughness_m"], 0.0, down["elevation_change_m"])
    P4 = P3 - dp4
    h4 = h3 - G_M_S2 * down["elevation_change_m"] / 1000.0
    ex.step(f"Downcomer outlet: P = {f(P3)} - ({f(dp4)}) = {f(P4)} kPa (net pressure gain); "
            f"h = h_in + {f(G_M_S2 * 12.0 / 1000.0, 7)} = {f(h4)} kJ/kg")
    rows = [("Supply", "Booster Pump", P1, h1), ("Booster Pump", "Riser DN80 (+35 m)", P2, h2),
            ("Riser DN80 (+35 m)", "Downcomer DN80 (-12 m)", P3, h3), ("Downcomer DN80 (-12 m)", "Delivery", P4, h4)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Supply", "Source")
    add_component(loop, "Booster Pump", "Pump", work=-m * (h2 - h1), dp=P1 - P2)
    add_component(loop, "Riser DN80 (+35 m)", "Pipe", dp=P2 - P3, reynolds=Re3, friction_factor=f3_)
    add_component(loop, "Downcomer DN80 (-12 m)", "Pipe", dp=P3 - P4, reynolds=Re4, friction_factor=f4_)
    add_component(loop, "Delivery", "Sink")
    ex.remarks.append("The pipes' enthalpy change is the potential-energy term only (no heat loss); "
                      "it is not reported as heat, so it does not enter the cycle figures.")
    return ex


def f4():
    ex = Example("F4", "Steam Nozzle and Diffuser Train", "Steam Nozzle and Diffuser Train (verified F4)",
                 "Velocity from the steady-flow energy equation.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 3.0)
    ex.loops.append(loop)
    src = {"P_out_kPa": 500.0, "T_out_C": 400.0, "mass_flow_kg_s": 3.0}
    noz = {"P_out_kPa": 120.0, "eta_isentropic": 0.94, "inlet_velocity_m_s": 40.0}
    dif = {"P_out_kPa": 220.0, "eta_isentropic": 0.85, "inlet_velocity_m_s": 0.0}
    ex.inputs += [(loop.name, "Steam Supply", "Source", src), (loop.name, "Nozzle", "Nozzle", noz),
                  (loop.name, "Diffuser", "Diffuser", dif), (loop.name, "Exhaust", "Sink", {})]
    m = src["mass_flow_kg_s"]
    P1 = src["P_out_kPa"]
    h1 = fl.h_pt(P1, src["T_out_C"])
    ex.step(f"**Loop 1** (Water). Steam Supply: P = 500 kPa, h = h_pt(500 kPa, 400 degC) = {f(h1)} kJ/kg, m = {m} kg/s")
    P2 = noz["P_out_kPa"]
    h2 = expand(ex, fl, "Nozzle to 120 kPa (eta 0.94)", P1, h1, P2, noz["eta_isentropic"])
    v2 = math.sqrt(max(0.0, noz["inlet_velocity_m_s"] ** 2 + 2000.0 * (h1 - h2)))
    ex.step(f"Nozzle exit velocity: V = sqrt(V_in^2 + 2000 (h_in - h_out)) = sqrt(40^2 + 2000 x {f(h1 - h2)}) = {f(v2)} m/s")
    P3 = dif["P_out_kPa"]
    h3 = compress(ex, fl, "Diffuser to 220 kPa (eta 0.85)", P2, h2, P3, dif["eta_isentropic"])
    v3 = math.sqrt(max(0.0, dif["inlet_velocity_m_s"] ** 2 + 2000.0 * (h2 - h3)))
    ex.step(f"Diffuser outlet velocity as the program reports it: its own inlet velocity is 0 m/s and the "
            f"enthalpy rises, so V = sqrt(max(0, 0 + 2000 x ({f(h2 - h3)}))) = {f(v3)} m/s")
    rows = [("Steam Supply", "Nozzle", P1, h1), ("Nozzle", "Diffuser", P2, h2), ("Diffuser", "Exhaust", P3, h3)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Steam Supply", "Source")
    add_component(loop, "Nozzle", "Nozzle", dp=P1 - P2, velocity_out_m_s=v2)
    add_component(loop, "Diffuser", "Diffuser", dp=P2 - P3, velocity_out_m_s=v3)
    add_component(loop, "Exhaust", "Sink")
    ke = 0.5 * v2 * v2 / 1000.0
    ex.remarks.append(
        f"Energy book-keeping outside the program's model: the nozzle leaves {f(ke, 3)} kJ/kg of kinetic energy; "
        f"the diffuser's static-enthalpy rise of {f(h3 - h2, 3)} kJ/kg uses {f(100 * (h3 - h2) / ke, 2)}% of it, "
        f"so a residual velocity of about {f(math.sqrt(2000.0 * (ke - (h3 - h2))), 1)} m/s would remain at the "
        "diffuser exit. The program models stream states by static enthalpy only, so this kinetic energy is not "
        "carried between components; the diffuser's reported velocity follows its own `inlet_velocity_m_s` (0).")
    return ex


# --------------------------------------------------------------------------
# Combined systems
# --------------------------------------------------------------------------
def c1():
    ex = Example("C1", "Steam Plant with Real Piping", "Steam Plant with Real Piping (verified C1)",
                 "Rankine cycle plus lossy steam lead and feed line.")
    fl = Fluid("Water")
    loop = Loop("Loop 1", fl, 8.0)
    ex.loops.append(loop)
    m = loop.mass_flow
    boiler = {"pressure_drop_kPa": 100.0, "outlet_mode": "Temperature", "T_out_C": 480.0}
    lead = {"pressure_model": "Darcy-Weisbach", "length_m": 60.0, "diameter_m": 0.15, "roughness_m": 9e-05,
            "minor_loss_K": 0.0, "heat_loss_kW": 45.0}
    turb = {"P_out_kPa": 12.0, "eta_isentropic": 0.86}
    cond = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    pump = {"P_out_kPa": 6500.0, "eta_isentropic": 0.8}
    feed = {"pressure_model": "Specified", "pressure_drop_kPa": 35.0, "heat_loss_kW": 0.0}
    ex.inputs += [(loop.name, "Boiler", "Boiler", boiler), (loop.name, "Steam Lead DN150", "Pipe", lead),
                  (loop.name, "Turbine", "Turbine", turb), (loop.name, "Condenser", "Condenser", cond),
                  (loop.name, "Feed Pump", "Pump", pump), (loop.name, "Feed Line", "Pipe", feed)]
    ex.step(f"**{loop.name}** (Water, {m} kg/s).")
    P3 = turb["P_out_kPa"]
    h4 = fl.h_px(P3, 0.0)
    ex.step(f"Condenser outlet: saturated liquid at {P3} kPa, h = {f(h4)} kJ/kg")
    P5 = pump["P_out_kPa"]
    h5 = pump_step(ex, fl, "Feed Pump to 6500 kPa (eta 0.8)", P3, h4, P5, pump["eta_isentropic"])
    P6 = P5 - feed["pressure_drop_kPa"]
    h6 = h5
    ex.step(f"Feed Line (specified 35 kPa drop, adiabatic): P = {f(P6, 3)} kPa, h = {f(h6)} kJ/kg")
    P1 = P6 - boiler["pressure_drop_kPa"]
    h1 = fl.h_pt(P1, boiler["T_out_C"])
    ex.step(f"Boiler outlet: P = {f(P6, 3)} - 100 = {f(P1, 3)} kPa; h = h_pt(P, 480 degC) = {f(h1)} kJ/kg")
    dp2, Re2, f2_ = darcy_pipe(ex, fl, "Steam Lead DN150 (L 60 m, D 0.15 m, eps 9e-5 m)", P1, h1, m,
                               lead["length_m"], lead["diameter_m"], lead["roughness_m"], lead["minor_loss_K"])
    P2 = P1 - dp2
    h2 = h1 - lead["heat_loss_kW"] / m
    ex.step(f"Steam Lead outlet: P = {f(P2)} kPa; h = h_in - 45 kW / {m} kg/s = {f(h2)} kJ/kg")
    h3 = expand(ex, fl, "Turbine to 12 kPa (eta 0.86)", P2, h2, P3, turb["eta_isentropic"])
    rows = [("Boiler", "Steam Lead DN150", P1, h1), ("Steam Lead DN150", "Turbine", P2, h2),
            ("Turbine", "Condenser", P3, h3), ("Condenser", "Feed Pump", P3, h4),
            ("Feed Pump", "Feed Line", P5, h5), ("Feed Line", "Boiler", P6, h6)]
    for i, (a, b, P, h) in enumerate(rows, 1):
        add_state(loop, i, a, b, P, h, m)
    add_component(loop, "Boiler", "Boiler", heat=m * (h1 - h6), dp=P6 - P1)
    add_component(loop, "Steam Lead DN150", "Pipe", heat=-lead["heat_loss_kW"], dp=P1 - P2,
                  reynolds=Re2, friction_factor=f2_)
    add_component(loop, "Turbine", "Turbine", work=m * (h2 - h3), dp=P2 - P3)
    add_component(loop, "Condenser", "Condenser", heat=m * (h4 - h3), dp=0.0)
    add_component(loop, "Feed Pump", "Pump", work=-m * (h5 - h4), dp=P3 - P5)
    add_component(loop, "Feed Line", "Pipe", dp=P5 - P6)
    ex.remarks.append("The steam lead's 45 kW heat loss counts as heat rejected, beside the condenser's.")
    return ex


def c2():
    ex = Example("C2", "Two Loops: Rankine + Refrigeration", "Two Loops: Rankine + Refrigeration (verified C2)",
                 "Two independent fluid loops in one project.")
    steam = Loop("Steam Loop", Fluid("Water"), 3.0)
    ref = Loop("Refrigerant Loop", Fluid("R134a"), 0.06)
    ex.loops += [steam, ref]
    boiler = {"pressure_drop_kPa": 0.0, "outlet_mode": "Temperature", "T_out_C": 450.0}
    turbine = {"P_out_kPa": 20.0, "eta_isentropic": 0.85}
    condenser = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    pump = {"P_out_kPa": 4000.0, "eta_isentropic": 0.82}
    names = ("Boiler", "Turbine", "Condenser", "Pump")
    rankine_inputs(ex, steam.name, names, boiler, turbine, condenser, pump)
    simple_rankine(ex, steam, names, boiler, turbine, condenser, pump)
    evap = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 1.0}
    comp = {"P_out_kPa": 1000.0, "eta_isentropic": 0.8}
    cond = {"pressure_drop_kPa": 0.0, "outlet_mode": "Quality", "outlet_quality": 0.0}
    txv = {"P_out_kPa": 220.0}
    rnames = ("Evaporator", "Compressor", "R134a Condenser", "TXV")
    ex.inputs += [(ref.name, n, k, p) for n, k, p in zip(rnames, ("Evaporator", "Compressor", "Condenser", "Throttle"),
                                                            (evap, comp, cond, txv))]
    vcr(ex, ref, rnames, evap, comp, cond, txv, first_state=5)
    ex.remarks.append("The combined figures add heat and work of both loops and recompute the efficiency from "
                      "the sums; the combined summary carries no COP. The refrigeration loop's evaporator heat "
                      "counts as heat input of the project.")
    return ex


EXAMPLES = [t1, t2, t3, t4, t7, t8, t5, t6, t9, f1, f2, f3, f4, c1, c2]


# --------------------------------------------------------------------------
# Output
# --------------------------------------------------------------------------
def json_number(v):
    if v is None or (isinstance(v, float) and not math.isfinite(v)):
        return None
    return v


def summaries(ex: Example):
    loops = {lp.name: loop_summary(lp) for lp in ex.loops}
    combined = loops[ex.loops[0].name] if len(ex.loops) == 1 else combined_summary(list(loops.values()))
    return loops, combined


def write_json(ex: Example, loops: dict, combined: dict):
    doc = {
        "example_id": ex.id,
        "title": ex.title,
        "coolprop_version": CoolProp.__version__,
        "states": {},
        "components": {},
        "summary": {k: json_number(v) for k, v in combined.items()},
        "loop_summaries": {n: {k: json_number(v) for k, v in s.items()} for n, s in loops.items()},
    }
    for lp in ex.loops:
        for s in lp.states:
            doc["states"][s["name"]] = {
                "loop": lp.name, "from": s["from"], "to": s["to"], "P_kPa": s["P_kPa"],
                "h_kJ_kg": s["h_kJ_kg"], "mdot_kg_s": s["mdot_kg_s"], "T_C": s["T_C"],
                "s_kJ_kgK": s["s_kJ_kgK"], "x": s["x"]}
        for c in lp.components:
            rec = {"loop": lp.name, "kind": c["kind"]}
            rec.update({k: json_number(v) for k, v in c.items() if k not in ("name", "kind")})
            doc["components"][c["name"]] = rec
    with open(os.path.join(HERE, f"{ex.id}.json"), "w", encoding="utf-8") as fh:
        json.dump(doc, fh, indent=2)
        fh.write("\n")


def fmt_props(props: dict) -> str:
    if not props:
        return "catalogue defaults"
    return ", ".join(f"{k} = {v!r}" if isinstance(v, str) else f"{k} = {v}" for k, v in props.items())


SUMMARY_LABELS = [("heat_input_kW", "Heat input (kW)"), ("heat_rejected_kW", "Heat rejected (kW)"),
                  ("gross_work_kW", "Gross work (kW)"), ("parasitic_work_kW", "Parasitic work (kW)"),
                  ("net_work_kW", "Net work (kW)"), ("thermal_efficiency", "Thermal efficiency"),
                  ("refrigeration_COP", "Refrigeration COP")]


def write_md(ex: Example, loops: dict, combined: dict):
    L = [f"# {ex.id}: {ex.title}", "",
         f"Project \"{ex.project}\": {ex.notes}", "",
         "Hand calculation by `hand_calc.py` in this folder: every property is a direct CoolProp "
         f"{CoolProp.__version__} `PropsSI` call (pressure in kPa x 1000, temperature in degC + 273.15, "
         "enthalpy and entropy per kg / 1000), the same calls the program's CoolProp backend makes. "
         "Components follow the program's own models: isentropic efficiency on the enthalpy change at the "
         "set outlet pressure and inlet entropy, heaters and coolers fixing their outlet state at their outlet "
         "pressure, pipes and bends evaluated at their inlet state.", "",
         "## Inputs", ""]
    for lp in ex.loops:
        L.append(f"- Loop \"{lp.name}\": fluid {lp.fluid.name}, nominal mass flow {lp.mass_flow} kg/s")
    L += ["", "| Loop | Component | Kind | Inputs set by the example (others keep catalogue defaults) |",
          "|---|---|---|---|"]
    for loop_name, name, kind, props in ex.inputs:
        L.append(f"| {loop_name} | {name} | {kind} | {fmt_props(props)} |")
    L += ["", "## Hand walk", ""]
    n = 0
    for s in ex.steps:
        if s.startswith("**"):
            L += ["", s, ""]
            n = 0
        elif s.startswith("  "):
            L.append(f"   - {s.strip()}")
        else:
            n += 1
            L.append(f"{n}. {s}")
    L += ["", "## States", "",
          "| State | From | To | P (kPa) | T (degC) | h (kJ/kg) | s (kJ/(kg K)) | x | mdot (kg/s) | Phase |",
          "|---|---|---|---|---|---|---|---|---|---|"]
    for lp in ex.loops:
        for s in lp.states:
            L.append(f"| {s['name']} | {s['from']} | {s['to']} | {f(s['P_kPa'], 4)} | {f(s['T_C'], 4)} | "
                     f"{f(s['h_kJ_kg'], 4)} | {f(s['s_kJ_kgK'], 6)} | {f(s['x'], 5)} | {f(s['mdot_kg_s'], 4)} | "
                     f"{s['phase']} |")
    L += ["", "## Components", "",
          "Heat is positive into the stream, work positive when delivered, pressure drop positive for a loss.", "",
          "| Component | Kind | Heat (kW) | Work (kW) | Pressure drop (kPa) | Other |",
          "|---|---|---|---|---|---|"]
    for lp in ex.loops:
        for c in lp.components:
            other = []
            if "velocity_out_m_s" in c:
                other.append(f"outlet velocity {f(c['velocity_out_m_s'], 3)} m/s")
            if "reynolds" in c:
                other.append(f"Re {f(c['reynolds'], 1)}")
            if "friction_factor" in c:
                other.append(f"f {f(c['friction_factor'], 6)}")
            if "minor_loss_K" in c:
                other.append(f"K {f(c['minor_loss_K'], 6)}")
            L.append(f"| {c['name']} | {c['kind']} | {f(c['heat_kW'], 4)} | {f(c['work_kW'], 4)} | "
                     f"{f(c['pressure_drop_kPa'], 4)} | {', '.join(other)} |")
    L += ["", "## Cycle figures", ""]
    cols = list(loops.keys()) + (["Project (combined)"] if len(loops) > 1 else [])
    tables = list(loops.values()) + ([combined] if len(loops) > 1 else [])
    L.append("| Figure | " + " | ".join(cols) + " |")
    L.append("|---|" + "---|" * len(cols))
    for key, label in SUMMARY_LABELS:
        if not any(key in t for t in tables):
            continue
        L.append(f"| {label} | " + " | ".join(f(t[key], 6) if key in t else "-" for t in tables) + " |")
    L += ["", "Heat input sums the positive heats outside recuperators, heat rejected the negative ones; gross "
          "work sums the positive works, parasitic work the negative ones; net = gross - parasitic; "
          "thermal efficiency = net / heat input (n/a without heat input); a loop with negative net work and "
          "an evaporator taking up heat also gets refrigeration COP = evaporator heat / parasitic work.", ""]
    L.append("First-law check of the hand figures (heat input - heat rejected - net work against the energy "
             "the stream carries away: zero for a closed loop; for an open chain the enthalpy flow out minus in "
             "plus the potential energy gained in pipes):")
    L.append("")
    for lp in ex.loops:
        s = loops[lp.name]
        lhs = s["heat_input_kW"] - s["heat_rejected_kW"] - s["net_work_kW"]
        if any(c["kind"] in ("Nozzle", "Diffuser") for c in lp.components):
            L.append(f"- {lp.name}: not applicable. The nozzle turns static enthalpy into kinetic energy, which "
                     "the program's stream states (P, h, m) do not carry; see the remarks.")
        elif any(c["kind"] == "Source" for c in lp.components):
            first, last = lp.states[0], lp.states[-1]
            carried = last["mdot_kg_s"] * last["h_kJ_kg"] - first["mdot_kg_s"] * first["h_kJ_kg"]
            pe = sum(lp.mass_flow * G_M_S2 * i.get("elevation_change_m", 0.0) / 1000.0
                     for (_, _, k, i) in ex.inputs if k == "Pipe")
            L.append(f"- {lp.name}: {lhs:.6f} kW against m (h_out - h_in) + m g dz = {carried:.6f} + {pe:.6f} kW "
                     f"(difference {lhs - carried - pe:.2e} kW)")
        else:
            L.append(f"- {lp.name} (closed): {lhs:.2e} kW")
    if ex.remarks:
        L += ["", "## Remarks", ""] + [f"- {r}" for r in ex.remarks]
    L += ex.extra_md
    L += ["", "## Published figures", "",
          "No textbook example with these exact inputs is known to us, so no published cycle figure is quoted; "
          "the check here is the independent walk above against the solver (state pressures and enthalpies to "
          "1e-6 relative, cycle figures to 1e-5, in `tests/core/solver/test_verification.cpp`).", ""]
    with open(os.path.join(HERE, f"{ex.id}.md"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(L))


# Result of the last comparison with the solver (the test prints these
# figures as "[ agreement ]" lines); update when the solver changes.
AGREEMENT = [
    "## Agreement with the solver", "",
    "Last checked on 2026-12-15 with `corvale_solver_tests` (`HandCalculations/VerifiedExample.*`): every example "
    "solves \"Fully constrained\" and reproduces the hand values. Worst relative differences found:", "",
    "| Id | States (P, h, mdot, T, s, x) | Component and cycle figures |", "|---|---|---|",
    "| T1 T2 T3 T4 T5 T6 T7 T8 T9 F1 F4 C2 | 0 (bit-identical) | 0 (bit-identical) |",
    "| F2 | 0 | 8.6e-14 |",
    "| F3 | 1.9e-09 | 3.5e-08 |",
    "| C1 | 1.1e-08 | 2.3e-07 |", "",
    "Tolerances of the test: 1e-6 relative on states, 1e-5 on component and cycle figures. The examples without "
    "pipe heat loss or elevation are solved exactly by the solver's sequential starting point, hence the "
    "bit-identical figures; F3 and C1 (pipe elevation and heat-loss terms) are reached by the least-squares "
    "iteration.", ""]


def write_index(rows):
    L = ["# Verified examples: hand calculations", "",
         "Each verified example of the program is recomputed here by hand: `hand_calc.py` walks the cycle "
         "component by component with direct CoolProp calls (no solver), writes one readable `<ID>.md` with "
         "inputs, states, component figures and cycle figures, and one `<ID>.json` that the solver test "
         "`tests/core/solver/test_verification.cpp` compares against (state pressures and enthalpies to 1e-6 "
         "relative, component and cycle figures to 1e-5).", "",
         "Regenerate with `python3 docs/verification/hand_calc.py` (CoolProp 7.2.0) "
         "from the repository root (the environment that tools/setup.sh makes; any Python with CoolProp 7.2.0 will do).", "",
         "| Id | Example | Fluid | Heat input (kW) | Heat rejected (kW) | Net work (kW) | Efficiency | COP |",
         "|---|---|---|---|---|---|---|---|"]
    for ex, loops, combined in rows:
        fluids = " + ".join(lp.fluid.name for lp in ex.loops)
        eff = combined["thermal_efficiency"]
        cop = combined.get("refrigeration_COP")
        if len(ex.loops) > 1:
            cop_txt = "; ".join(f"{n}: {f(s['refrigeration_COP'], 4)}" for n, s in loops.items()
                                if "refrigeration_COP" in s) or "-"
        else:
            cop_txt = f(cop, 4) if cop is not None else "-"
        L.append(f"| [{ex.id}]({ex.id}.md) | {ex.title} | {fluids} | {f(combined['heat_input_kW'], 3)} | "
                 f"{f(combined['heat_rejected_kW'], 3)} | {f(combined['net_work_kW'], 3)} | "
                 f"{f(eff, 5) if math.isfinite(eff) else 'n/a'} | {cop_txt} |")
    L += ["", "Efficiency is net work / heat input as the program defines it (negative for refrigeration loops, "
          "n/a without heat input); for C2 the row shows the combined project figures.", ""]
    L += AGREEMENT
    with open(os.path.join(HERE, "README.md"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(L))


def if97_cross_check(build, ex: Example, combined: dict) -> list:
    """Repeat the walk with CoolProp's IAPWS-IF97 water model (an independent
    formulation of the steam tables) and tabulate how far the figures move."""
    if not any(lp.fluid.label == "Water" for lp in ex.loops):
        return []
    _MODEL_OVERRIDE["Water"] = "IF97::Water"
    try:
        alt = build()
    finally:
        _MODEL_OVERRIDE.clear()
    _, alt_combined = summaries(alt)
    rows = [("Heat input (kW)", combined["heat_input_kW"], alt_combined["heat_input_kW"]),
            ("Net work (kW)", combined["net_work_kW"], alt_combined["net_work_kW"]),
            ("Thermal efficiency", combined["thermal_efficiency"], alt_combined["thermal_efficiency"])]
    for lp, alp in zip(ex.loops, alt.loops):
        if lp.fluid.label != "Water":
            continue
        last, alast = lp.states[-1], alp.states[-1]
        rows += [(f"{last['name']} pressure (kPa)", last["P_kPa"], alast["P_kPa"]),
                 (f"{last['name']} enthalpy (kJ/kg)", last["h_kJ_kg"], alast["h_kJ_kg"])]
    L = ["", "## Property-model cross-check", "",
         "The same walk with CoolProp's IAPWS-IF97 water model instead of the IAPWS-95 reference equation "
         "that the program uses (the industrial formulation behind printed steam tables). Small differences "
         "are expected; they show the property uncertainty behind the figures, not an error.", "",
         "| Figure | IAPWS-95 (reference) | IAPWS-IF97 | Difference |", "|---|---|---|---|"]
    for label, a, b in rows:
        if not (math.isfinite(a) and math.isfinite(b)):
            L.append(f"| {label} | n/a | n/a | - |")
            continue
        diff = f"{(b - a) / abs(a):+.2e} relative" if abs(a) > 1e-12 else f"{b - a:+.3e}"
        L.append(f"| {label} | {a:.6f} | {b:.6f} | {diff} |")
    return L


def main():
    rows = []
    for build in EXAMPLES:
        ex = build()
        loops, combined = summaries(ex)
        ex.extra_md = if97_cross_check(build, ex, combined)
        write_json(ex, loops, combined)
        write_md(ex, loops, combined)
        rows.append((ex, loops, combined))
        print(f"{ex.id}: net {combined['net_work_kW']:.4f} kW, eta {combined['thermal_efficiency']:.6f}"
              + (f", COP {combined['refrigeration_COP']:.5f}" if "refrigeration_COP" in combined else ""))
    write_index(rows)


if __name__ == "__main__":
    main()
