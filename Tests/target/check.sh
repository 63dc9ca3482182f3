#!/bin/sh
# Checks of the chip image and the Cortex-M4 cross-check, after the host and target builds:
#   sh Tests/target/check.sh HOST_BUILD_DIR TARGET_BUILD_DIR
# 1. the image and its artefacts exist: wristcore.elf (ARM executable), .hex, .bin, and the
#    relocatable main.o and clockkeep.o;
# 2. flash and static RAM fit their budgets (Platform/Target/size_report.sh);
# 3. the vector table in the ELF holds, at each position the chip fetches, the address of the
#    handler symbol with the Thumb bit set;
# 4. the vector program run under QEMU (mps2-an386, semihosting) exits cleanly and prints exactly
#    what crosscheck_host prints;
# 5. the worst-case stack bound (Tests/target/stack_report.py) fits the reserve the linker
#    script leaves for it;
# 6. the instruction-count program runs under QEMU with -icount, its stopwatch measures a loop of
#    known length exactly and every path did its work (Tests/target/icount_report.py; the counts
#    are a report, the budgets are not checked here).
# Prints one line per check and exits non-zero if any failed.
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 HOST_BUILD_DIR TARGET_BUILD_DIR" >&2
    exit 2
fi
host_dir=$1
target_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
NM=${NM:-arm-none-eabi-nm}
READELF=${READELF:-arm-none-eabi-readelf}
OBJCOPY=${OBJCOPY:-arm-none-eabi-objcopy}
QEMU=${QEMU:-qemu-system-arm}
QEMU_TIMEOUT=${QEMU_TIMEOUT:-120}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

elf=$target_dir/wristcore.elf

# --- 1. artefacts ----------------------------------------------------------------------------
artefacts_ok=1
for f in wristcore.elf wristcore.hex wristcore.bin wristcore.map main.o clockkeep.o; do
    if [ ! -s "$target_dir/$f" ]; then
        echo "  missing: $target_dir/$f"
        artefacts_ok=0
    fi
done
if [ $artefacts_ok -eq 1 ]; then
    for f in main.o clockkeep.o; do
        if ! "$READELF" -h "$target_dir/$f" | grep -q 'REL (Relocatable file)'; then
            echo "  $f is not a relocatable object"
            artefacts_ok=0
        fi
    done
    if ! "$READELF" -h "$elf" | grep -q 'EXEC (Executable file)' ||
        ! "$READELF" -h "$elf" | grep -q 'Machine: *ARM'; then
        echo "  wristcore.elf is not an ARM executable"
        artefacts_ok=0
    fi
fi
if [ $artefacts_ok -eq 1 ]; then pass "image links: wristcore.elf/.hex/.bin/.map, main.o, clockkeep.o"; else fail "image artefacts"; fi

# --- 2. budgets ------------------------------------------------------------------------------
# Each report's own exit status decides (a pipe into sed would answer with sed's).
report() {
    "$@" >"$work/report.txt" 2>&1
    status=$?
    sed 's/^/  /' "$work/report.txt"
    return $status
}

if [ -s "$elf" ] && report sh "$root/Platform/Target/size_report.sh" "$elf"; then
    pass "flash and RAM within budget"
else
    fail "flash or RAM budget"
fi

# --- 3. vector table -------------------------------------------------------------------------
vectors_ok=0
if [ -s "$elf" ]; then
    vectors_ok=1
    "$OBJCOPY" -O binary --only-section=.isr_vector "$elf" "$work/vectors.bin"
    od -An -v -tx4 --endian=little "$work/vectors.bin" | tr -s ' ' '\n' | sed '/^$/d' >"$work/words"
    words=$(wc -l <"$work/words")
    table_addr=$("$READELF" -S -W "$elf" | sed 's/^ *\[ *[0-9]*\]//' |
        awk '$1 == ".isr_vector" { print $3 }')
    if [ "$table_addr" != "08000000" ]; then
        echo "  .isr_vector at 0x$table_addr, not at the start of flash"
        vectors_ok=0
    fi
    # 16 system entries and 82 interrupts of the STM32F303xC.
    if [ "$words" -ne 98 ]; then
        echo "  vector table has $words words, expected 98"
        vectors_ok=0
    fi
    "$NM" "$elf" >"$work/symbols"
    # word NAME INDEX THUMB: the table word at INDEX must be the symbol's address (| 1 for code).
    check_word() {
        addr=$(awk -v n="$1" '$3 == n { print $1; exit }' "$work/symbols")
        if [ -z "$addr" ]; then
            echo "  $1: no such symbol"
            vectors_ok=0
            return
        fi
        want=$(printf '%08x' $((0x$addr | $3)))
        got=$(sed -n "$(($2 + 1))p" "$work/words")
        if [ "$got" != "$want" ]; then
            echo "  word $2 ($1): 0x$got, expected 0x$want"
            vectors_ok=0
        fi
    }
    check_word _estack 0 0
    check_word Reset_Handler 1 1
    check_word SysTick_Handler 15 1
    for entry in EXTI0_IRQHandler:6 DMA1_Channel5_IRQHandler:15 EXTI9_5_IRQHandler:23 \
        I2C2_EV_IRQHandler:33 SPI2_IRQHandler:36 USART1_IRQHandler:37 USART2_IRQHandler:38 \
        EXTI15_10_IRQHandler:40 RTC_Alarm_IRQHandler:41; do
        check_word "${entry%%:*}" $((16 + ${entry##*:})) 1
    done
    # Every other handler entry is code too: non-zero words after the stack pointer are odd.
    even=$(sed -n '2,$p' "$work/words" | awk '$1 != "00000000" && $1 ~ /[02468ace]$/' | head -3)
    if [ -n "$even" ]; then
        echo "  handler words without the Thumb bit: $even"
        vectors_ok=0
    fi
fi
if [ $vectors_ok -eq 1 ]; then pass "handlers at their vector positions"; else fail "vector table"; fi

# --- 4. QEMU cross-check ---------------------------------------------------------------------
host_bin=$(find "$host_dir" -name crosscheck_host -type f 2>/dev/null | head -n 1)
xc_elf=$target_dir/crosscheck.elf
cross_ok=1
if [ -z "$host_bin" ]; then
    echo "  crosscheck_host not found under $host_dir"
    cross_ok=0
fi
if [ ! -s "$xc_elf" ]; then
    echo "  missing: $xc_elf"
    cross_ok=0
fi
if [ $cross_ok -eq 1 ]; then
    "$host_bin" >"$work/host.out"
    host_rc=$?
    # Semihosting output goes to its own file, apart from QEMU's console.
    timeout "$QEMU_TIMEOUT" "$QEMU" -M mps2-an386 -nographic -monitor none \
        -chardev file,id=xc,path="$work/target.out" \
        -semihosting-config enable=on,target=native,chardev=xc \
        -kernel "$xc_elf" </dev/null >"$work/qemu.console" 2>&1
    target_rc=$?
    [ -f "$work/target.out" ] || : >"$work/target.out"
    if [ $host_rc -ne 0 ]; then
        echo "  crosscheck_host exited with $host_rc:"
        grep ' FAIL ' "$work/host.out" | head -20 | sed 's/^/    /'
        cross_ok=0
    fi
    if [ $target_rc -ne 0 ]; then
        echo "  crosscheck.elf under QEMU exited with $target_rc (124: timed out):"
        grep ' FAIL ' "$work/target.out" | head -20 | sed 's/^/    /'
        sed 's/^/    qemu: /' "$work/qemu.console" | head -10
        cross_ok=0
    fi
    if ! diff -u "$work/host.out" "$work/target.out" >"$work/diff"; then
        echo "  host and Cortex-M4 outputs differ:"
        head -40 "$work/diff" | sed 's/^/    /'
        cross_ok=0
    fi
    if ! tail -n 1 "$work/host.out" | grep -q '^end '; then
        echo "  the vector program did not run to its end"
        cross_ok=0
    fi
    echo "  $(wc -l <"$work/host.out") lines compared; $(tail -n 1 "$work/host.out")"
fi
if [ $cross_ok -eq 1 ]; then pass "QEMU cross-check agrees with the host"; else fail "QEMU cross-check"; fi

# --- 5. worst-case stack --------------------------------------------------------------------
if [ -s "$elf" ] && report python3 "$here/stack_report.py" "$target_dir"; then
    pass "worst-case stack within the reserve"
else
    fail "worst-case stack"
fi

# --- 6. instruction counts ------------------------------------------------------------------
# The walking minute's rates come from the simulated watch where the host build has its bench.
walk=
if [ -x "$host_dir/Bench/walk_minute" ]; then walk=--walk=$host_dir; fi
if [ -s "$target_dir/icount.elf" ] && report python3 "$here/icount_report.py" "$target_dir" $walk; then
    pass "instruction counts measured: stopwatch calibrated, every path did its work"
else
    fail "instruction counts"
fi

if [ $failures -ne 0 ]; then
    echo "target checks: $failures failed"
    exit 1
fi
echo "target checks: all passed"
exit 0
