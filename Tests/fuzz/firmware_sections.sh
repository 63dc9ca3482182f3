#!/bin/sh
# Compiler launcher of the firmware's objects in the fuzz build: compiles, then moves the object's
# initialised and zeroed data to sections of their own (fw_data, fw_bss), so that a target can put
# the firmware's memory back to its state at reset between inputs.
#   firmware_sections.sh COMPILER ARGS... -o OBJECT ...
set -e
"$@"
object=
while [ $# -gt 0 ]; do
    if [ "$1" = -o ]; then
        object=$2
        break
    fi
    shift
done
[ -n "$object" ] || exit 0
objcopy --rename-section .data=fw_data --rename-section .bss=fw_bss "$object"
