#!/usr/bin/env bash
# Checks that the eight-lane (AVX2) kernels cannot leak onto the baseline path:
#   scripts/check-wide-lanes.sh <wide object files...> -- <binaries...>
# 1. Every symbol a wide object file defines outside itself (global or weak)
#    names the wide kernels' own namespaces (ovn::lanes8, ovn::lanes8fma: the
#    function's own, or a type of its template arguments or parameters), so
#    no baseline code can define the same symbol and the linker can never pick
#    a wide copy for it; the
#    only exception is the compiler's weak pointer to the exception
#    personality routine, which is data. No wide object runs code at load
#    (no static constructors).
# 2. In each binary, every function holding a VEX- or EVEX-encoded
#    instruction (the 'v' mnemonics, or any ymm/zmm register) is named so: no
#    baseline function, ours or the framework's, uses AVX.
set -euo pipefail

objects=()
while [[ $# -gt 0 && "$1" != "--" ]]; do objects+=("$1"); shift; done
[[ $# -gt 0 ]] && shift
binaries=("$@")
wide='ovn::lanes8(fma)?::'
status=0

for object in "${objects[@]}"; do
    leaks=$(nm -C --defined-only "$object" | awk '$2 ~ /^[A-Zuvw]$/ { $1 = ""; $2 = ""; sub (/^  /, ""); print }' \
            | grep -Ev "$wide" | grep -Fvx 'DW.ref.__gxx_personality_v0' || true)
    if [[ -n "$leaks" ]]; then
        echo "$object defines shared symbols outside the wide namespaces:"; echo "$leaks"; status=1
    fi
    if objdump -h "$object" | grep -Eq '\.(init_array|ctors|preinit_array)'; then
        echo "$object runs code at load"; status=1
    fi
done

for binary in "${binaries[@]}"; do
    offenders=$(objdump -d --no-show-raw-insn -C "$binary" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = substr ($0, index ($0, "<") + 1); sub (/>:$/, "", name); next }
        /^ +[0-9a-f]+:\t/ {
            split ($0, field, "\t")
            if ((field[2] ~ /^v/ || field[2] ~ /%[yz]mm/) && ! (name in seen)) { seen[name] = 1; print name }
        }' | grep -Ev "$wide" || true)
    if [[ -n "$offenders" ]]; then
        echo "$binary has AVX instructions outside the wide kernels:"; echo "$offenders" | head -20; status=1
    fi
    count=$(objdump -d --no-show-raw-insn -C "$binary" | grep -Ec '^[0-9a-f]+ <.*ovn::lanes8(fma)?::' || true)
    echo "$binary: $count functions of wide kernels, none other with AVX"
done

exit $status
