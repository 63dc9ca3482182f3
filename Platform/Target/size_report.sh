#!/bin/sh
# Size report of a firmware image: flash used (everything loaded into flash, the initialised
# data's image included) against 256 KB, and static RAM (.data + .bss) against the 40 KB of SRAM
# less the 2.5 KB stack and 1 KB heap reserves. Prints the report, writes it to OUT if given, and
# exits non-zero when either budget is exceeded.
set -eu
elf=$1
out=${2:-}
objdump=${OBJDUMP:-arm-none-eabi-objdump}

FLASH_START=$((0x08000000))
FLASH_BUDGET=$((256 * 1024))
RAM_START=$((0x20000000))
RAM_SIZE=$((40 * 1024))
STACK_RESERVE=$((0xA00))
HEAP_RESERVE=$((0x400))
RAM_BUDGET=$((RAM_SIZE - STACK_RESERVE - HEAP_RESERVE))

# objdump -h: "Idx Name Size VMA LMA Off Algn", then a line of flags.
sizes=$("$objdump" -h "$elf" | awk -v fs="$FLASH_START" -v fb="$FLASH_BUDGET" -v rs="$RAM_START" \
    -v rz="$RAM_SIZE" '
    function hex(s,   i, c, v) { v = 0; s = tolower(s)
        for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)) - 1; v = v * 16 + c }
        return v }
    /^ *[0-9]+ / { name = $2; size = hex($3); vma = hex($4); lma = hex($5); getline flags
        if (flags !~ /ALLOC/ || name == "._user_heap_stack") next
        if (flags ~ /LOAD/ && lma >= fs && lma < fs + fb) flash += size
        if (vma >= rs && vma < rs + rz) ram += size }
    END { printf "%d %d\n", flash, ram }')
flash=${sizes% *}
ram=${sizes#* }

status=0
report=$(
    printf 'image: %s\n' "$(basename "$elf")"
    printf 'flash: %7d of %7d bytes (%d%%)\n' "$flash" "$FLASH_BUDGET" $((flash * 100 / FLASH_BUDGET))
    printf 'ram:   %7d of %7d bytes (%d%%) static, after the %d-byte stack and %d-byte heap reserves\n' \
        "$ram" "$RAM_BUDGET" $((ram * 100 / RAM_BUDGET)) "$STACK_RESERVE" "$HEAP_RESERVE"
)
printf '%s\n' "$report"
[ -n "$out" ] && printf '%s\n' "$report" > "$out"
if [ "$flash" -gt "$FLASH_BUDGET" ]; then
    echo "size: flash budget exceeded" >&2
    status=1
fi
if [ "$ram" -gt "$RAM_BUDGET" ]; then
    echo "size: RAM budget exceeded" >&2
    status=1
fi
exit $status
