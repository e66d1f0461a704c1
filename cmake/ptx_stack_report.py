"""ptxas's report of a module file's functions (stack frames) for the tests to read.

A module file calls the OptiX intrinsics, which only the driver defines: ptxas assembles it (relocatable, for sm_75)
once the table's declarations of them are inserted, and checks every call against their number and size of operands.
Two intrinsics return several values (the trace's payload words, the barycentrics), which the call ABI of relocatable
code does not take: in the copy ptxas reads, each of their calls gives way to code that stores its operands and sets
its results to opaque values of the declared sizes, so the code around it keeps its registers and stack as they are.

usage: ptx_stack_report.py PTXAS INTRINSICS PTX REPORT"""

import os
import re
import subprocess
import sys

DECLARATION = re.compile(r"\.extern\s+\.func\s*(?:\(([^)]*)\))?\s*(\w+)\s*\(([^)]*)\)\s*;")
SINK = "intrinsic_operand_sink"
STORED = {".b32": ".b32", ".f32": ".f32", ".b64": ".b64"}
OPAQUE = {".b32": ".u32", ".f32": ".b32", ".b64": ".u64"}
CLOCK = {".b32": "%clock", ".f32": "%clock", ".b64": "%clock64"}


def parameters(text):
    """(type, name) of each ".reg .type name" of a list."""
    return [tuple(p.split()[1:3]) for p in text.split(",") if p.strip()]


def read_table(table):
    """Each intrinsic's results and operands, in the table's order."""
    table = re.sub(r"//[^\n]*", "", table)
    return {m.group(2): (parameters(m.group(1) or ""), parameters(m.group(3))) for m in DECLARATION.finditer(table)}


def declarations(intrinsics):
    """The intrinsics of at most one result as relocatable code declares them, and the sink of the others."""
    lines = [f".global .align 8 .b8 {SINK}[8];"]
    for name, (results, operands) in intrinsics.items():
        if len(results) > 1:
            continue
        given = ", ".join(f".param {kind} {register}" for kind, register in operands)
        returned = f"(.param {results[0][0]} {results[0][1]}) " if results else ""
        lines.append(f".extern .func {returned}{name} ({given});")
    return "\n".join(lines) + "\n"


def stand_in(match, intrinsics):
    """In place of a call of an intrinsic with several results: its operands stored, its results opaque values of
    their declared sizes (ptxas refuses a register of another size), so the code around it stays as it is."""
    results = [r.strip() for r in match.group(1).split(",")]
    name = match.group(2)
    operands = [o.strip() for o in match.group(3).split(",") if o.strip()]
    declared_results, declared_operands = intrinsics[name]
    if len(results) != len(declared_results) or len(operands) != len(declared_operands):
        sys.exit(f"{name} called with {len(results)} results and {len(operands)} operands, not "
                 f"{len(declared_results)} and {len(declared_operands)}")
    lines = [f"st.volatile.global{STORED[kind]} [{SINK}], {operand};"
             for operand, (kind, _) in zip(operands, declared_operands)]
    lines += [f"mov{OPAQUE[kind]} {result}, {CLOCK[kind]};" for result, (kind, _) in zip(results, declared_results)]
    return "\n\t".join(lines)


def main(ptxas, table_path, ptx, report):
    with open(table_path) as f:
        intrinsics = read_table(f.read())
    with open(ptx) as f:
        text = f.read()
    marker = re.search(r"^\.address_size\s+\d+\s*$", text, re.M)
    if marker is None:
        sys.exit(f"{ptx}: no .address_size directive")
    several = "|".join(name for name, (results, _) in intrinsics.items() if len(results) > 1)
    body = re.sub(r"call\s*\(([^)]*)\)\s*,\s*(" + several + r")\s*,\s*\(([^)]*)\)\s*;",
                  lambda m: stand_in(m, intrinsics), text[marker.end():])
    copy = report + ".ptx"
    with open(copy, "w") as f:
        f.write(text[:marker.end()] + "\n\n" + declarations(intrinsics) + body)
    done = subprocess.run([ptxas, "-arch=sm_75", "-c", "-v", "-o", os.devnull, copy], capture_output=True, text=True)
    os.remove(copy)
    if done.returncode != 0:
        sys.exit(f"ptxas failed on {ptx}:\n{done.stderr}")
    with open(report, "w") as f:
        f.write(done.stdout + done.stderr)


if __name__ == "__main__":
    main(*sys.argv[1:])
