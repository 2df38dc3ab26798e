#!/usr/bin/env python3
"""The Visual C++ forms of common/abi.h, as machine code. Nothing here builds the module with
Visual C++, but clang-cl reads those forms as Visual C++ does (its _MSC_VER branches, __asm
blocks, __declspec). It compiles abi_forms.cpp, which includes only common/abi.h, for 32-bit x86,
and llvm-objdump shows what came out: the ball-count stub must be exactly `mov eax, [value]`
and a jump through `resume`, the fastcall form must take ECX and EDX and remove its stack
arguments itself, a noinline function must stay a call, the export and import marks must
reach the linker.
usage: abi_forms_test.py SOURCE_DIR WORK_DIR"""
import glob
import pathlib
import re
import shutil
import subprocess
import sys

source = pathlib.Path(sys.argv[1])
work = pathlib.Path(sys.argv[2])
work.mkdir(parents=True, exist_ok=True)


def tool(name):
    """Debian names the tool with its LLVM version (clang-cl-14); a plain name wins."""
    found = shutil.which(name) or next(iter(sorted(glob.glob(f"/usr/bin/{name}-[0-9]*"), reverse=True)), None)
    if not found:
        sys.exit(f"{name} is missing: scripts/setup installs it")
    return found


clang_cl = tool("clang-cl")
objdump = tool("llvm-objdump")
obj = work / "abi_forms.obj"
# The flags of a Visual C++ release build for 32-bit x86, with the warnings of the msvc-x86
# preset. "--" keeps a source path that starts with "/" from being read as an option.
compile_cmd = [clang_cl, "--target=i686-pc-windows-msvc", "-fms-extensions", "/c", "/O2", "/W4", "/WX",
               "/permissive-", f"-I{source}", f"/Fo{obj}", "--",
               str(source / "tests" / "common" / "abi_forms.cpp")]
compiled = subprocess.run(compile_cmd, capture_output=True, text=True)
if compiled.returncode != 0:
    print(" ".join(compile_cmd))
    print(compiled.stdout + compiled.stderr)
    sys.exit("clang-cl does not compile common/abi.h's Visual C++ forms")


def run(*args):
    return subprocess.run([objdump, *args, str(obj)], capture_output=True, text=True, check=True).stdout


# Each function: its instructions as (bytes, mnemonic, operands, relocations), and each
# relocation as (offset in the instruction, type, symbol).
functions = {}
current = None
for line in run("-d", "-r", "--x86-asm-syntax=intel").splitlines():
    if m := re.match(r"^[0-9a-f]+ <(.+)>:$", line):
        current = functions.setdefault(m.group(1), [])
    elif current is None:
        continue
    elif m := re.match(r"^\s+([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*\t(\S+)\t?(.*)$", line):
        current.append({"at": int(m.group(1), 16), "bytes": bytes.fromhex(m.group(2)), "mnemonic": m.group(3),
                        "operands": m.group(4).strip(), "relocs": []})
    elif m := re.match(r"^\s+([0-9a-f]+):\s+(IMAGE_REL_I386_\w+)\s+(\S+)$", line):
        at = int(m.group(1), 16)
        current[-1]["relocs"].append((at - current[-1]["at"], m.group(2), m.group(3)))
    elif not line.strip():
        current = None

problems = []


def function(name):
    if name not in functions:
        problems.append(f"no function {name} in the object (found: {', '.join(sorted(functions))})")
    return functions.get(name, [])


def shown(instructions):
    return "; ".join(f"{i['bytes'].hex(' ')}: {i['mnemonic']} {i['operands']}".strip() for i in instructions)


# CS, DS, ES and SS are the one flat segment of a 32-bit Windows process; FS and GS are not.
FLAT_SEGMENTS = (0x26, 0x2E, 0x36, 0x3E)


def through(instruction, opcodes, symbol):
    """instruction is [flat segment] opcodes disp32, the disp32 exactly the symbol's address."""
    code = instruction["bytes"]
    prefix = 1 if code and code[0] in FLAT_SEGMENTS else 0
    at = prefix + len(opcodes)
    return (code[prefix:at] == opcodes and len(code) == at + 4 and code[at:] == bytes(4) and
            instruction["relocs"] == [(at, "IMAGE_REL_I386_DIR32", symbol)])


# zvx_value is `int zvx_value` as Visual C++ decorates it; zvx_resume is extern "C".
stub = function("_zvx_stub")
value = "?zvx_value@@3HA"
loads = len(stub) == 2 and (through(stub[0], b"\xa1", value) or through(stub[0], b"\x8b\x05", value))
if not (loads and through(stub[1], b"\xff\x25", "_zvx_resume")):
    problems.append(f"the ball-count stub is `{shown(stub)}`, not `mov eax, [{value}]` then "
                    "`jmp [_zvx_resume]` and nothing else")

# The decoration itself says fastcall: @name@<bytes of arguments>.
aim = function("@zvx_aim@16")
stores = {(i["operands"].split(",")[-1].strip(), i["relocs"][0][2]) for i in aim
          if i["mnemonic"] == "mov" and len(i["relocs"]) == 1}
for register, seen in (("ecx", "_zvx_seen_object"), ("edx", "_zvx_seen_edx")):
    if (register, seen) not in stores:
        problems.append(f"the fastcall form does not take its argument in {register.upper()}: `{shown(aim)}`")
for slot in ("[esp + 4]", "[esp + 8]"):
    if not any(slot in i["operands"] for i in aim):
        problems.append(f"the fastcall form does not read {slot} (x at +4, y at +8): `{shown(aim)}`")
if not aim or aim[-1]["bytes"] != b"\xc2\x08\x00":
    problems.append(f"the fastcall form does not end with `ret 8`, removing x and y: `{shown(aim)}`")

keeps = function("_zvx_keeps")
if not any(i["mnemonic"] == "call" and (1, "IMAGE_REL_I386_REL32", "_zvx_kept") in i["relocs"] for i in keeps):
    problems.append(f"the noinline function was inlined: `{shown(keeps)}`")

calls_import = function("_zvx_calls_import")
if not any(i["mnemonic"] == "call" and i["relocs"] and i["relocs"][0][2] == "__imp__zvx_imported"
           for i in calls_import):
    problems.append(f"an imported function is not called through its import slot: `{shown(calls_import)}`")

function("_zvx_exported")
directives = "".join(re.findall(r"^ [0-9a-f]{4} (?:[0-9a-f ]{35})  (.*)$", run("-s", "-j", ".drectve"), re.M))
if not re.search(r"/EXPORT:_zvx_exported\b", directives, re.I):
    problems.append(f"the exported function is not named to the linker as an export: `{directives}`")

for problem in problems:
    print(problem)
print(f"abi forms: {len(functions)} functions compiled by {pathlib.Path(clang_cl).name} and checked")
sys.exit(1 if problems else 0)
