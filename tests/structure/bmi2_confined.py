#!/usr/bin/env python3
"""BMI2 instructions only where the processor's check guards them.

The BMI2 copy of inflate (src/codecs/inflate_bmi2.h) is compiled under a
target attribute that covers the functions of the namespace bmi2_copy and
nothing else; select_implementations runs them only on a processor with
BMI2.  Any other function of a program that holds a BMI2 instruction --
say an inline function of an Io type compiled inside the region, of which
the linker kept that copy for the portable path too -- would fault on a
processor without BMI2.  This disassembles the programs and fails, naming
the function, on a BMI2 instruction outside bmi2_copy.

    bmi2_confined.py PROGRAM...         check the programs
    bmi2_confined.py --self-test        the check catches what it must

Exit status 0 when every BMI2 instruction lies in bmi2_copy, 1 otherwise.
"""

import re
import subprocess
import sys

# The instructions of BMI1/BMI2 that a compiler emits for shifts, masks and
# bit fields without being asked by an intrinsic.
BMI2_MNEMONICS = {"shlx", "shrx", "sarx", "bzhi", "pdep", "pext", "mulx", "rorx"}

FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+([a-z][a-z0-9]*)\b")


def misplaced(disassembly):
    """The functions outside bmi2_copy that hold a BMI2 instruction, and how
    many BMI2 instructions lie in bmi2_copy."""
    function, bad, inside = None, [], 0
    for line in disassembly.splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        m = INSTRUCTION.match(line)
        if not m or m.group(1) not in BMI2_MNEMONICS:
            continue
        if function is not None and "bmi2_copy::" in function:
            inside += 1
        elif function not in bad:
            bad.append(function)
    return bad, inside


def check(program):
    out = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", program], capture_output=True,
                         text=True, check=True).stdout
    bad, inside = misplaced(out)
    for function in bad:
        print(f"{program}: BMI2 instruction in {function}, outside bmi2_copy")
    if inside == 0:
        # Not a fault: an unoptimised build may shift without BMI2 even
        # inside the copy.
        print(f"{program}: note: no BMI2 instruction in bmi2_copy")
    return not bad


def self_test():
    sample = """
0000000000001000 <bmi2_copy::inflate<DexarIo>()>:
    1000:	shrx   %rax,%rbx,%rbx
0000000000002000 <DexarIo::next_byte()>:
    2000:	mov    %eax,%ebx
0000000000003000 <next_byte()>:
    3000:	shlx   %rax,%rbx,%rbx
    3004:	bzhi   %rax,%rbx,%rbx
"""
    bad, inside = misplaced(sample)
    ok = bad == ["next_byte()"] and inside == 1
    print("self-test:", "the misplaced instruction was found" if ok else f"wrong answer {bad} {inside}")
    return ok


def main(argv):
    if argv == ["--self-test"]:
        return 0 if self_test() else 1
    if not argv:
        print(__doc__)
        return 1
    return 0 if all([check(p) for p in argv]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
