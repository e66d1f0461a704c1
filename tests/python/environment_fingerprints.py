"""Reference environment fingerprints of schema version 2, written from their byte layouts independently of the
module, as the host computes them: tests build valid requests with them and compare the module's fingerprints.

Each is a 64-bit FNV-1a hash started from the system's shared start value; 0 and all ones are replaced by the value
XOR 1. Floats enter as their float32 bit patterns and integers lowest byte first."""

import struct

SCHEMA_VERSION = 2
# Standard 64-bit FNV-1a of the text below.
START = 0x6366CB5BC07615A4
START_TEXT = b"tarn environment fingerprint schema 2"
FNV_OFFSET_BASIS = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1
INACTIVE_FORMULATION = 255


def fnv1a(data, start=START):
    h = start
    for byte in data:
        h = ((h ^ byte) * FNV_PRIME) & MASK
    return h


def finish(h):
    return h ^ 1 if h in (0, MASK) else h


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def u64(value):
    return struct.pack("<Q", value)


def static_photosynthesis(co2, pressure, oxygen, vapor_pressure, relative_humidity, formulation, active):
    """One element of the static photosynthesis process; an inactive element has formulation 255."""
    data = f32(co2, pressure, oxygen, vapor_pressure, relative_humidity)
    data += bytes([formulation if active else INACTIVE_FORMULATION, 1 if active else 0])
    return finish(fnv1a(data))


def turbid_static_physiology(owners):
    """A turbid static physiology request: owners are dictionaries with "formulation", "active" and the five
    environment values of the owner."""
    data = u64(len(owners))
    for o in owners:
        data += bytes([o["formulation"], 1 if o["active"] else 0])
        data += f32(o["co2"], o["relative_humidity"], o["pressure"], o["oxygen"], o["vapor_pressure"])
    return finish(fnv1a(data))


def joint_thermo_physiology(air_temperature, relative_humidity, wind_speed, pressure, co2, oxygen, vapor_pressure,
                            formulations):
    """A joint thermo-physiology request: `formulations` has one entry per element, its formulation byte for a
    Farquhar element and None for any other."""
    data = f32(air_temperature, relative_humidity, wind_speed, pressure, co2, oxygen, vapor_pressure)
    data += u64(len(formulations))
    for code in formulations:
        data += bytes([INACTIVE_FORMULATION, 0] if code is None else [code, 1])
    return finish(fnv1a(data))
