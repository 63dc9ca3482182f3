# The cross-check's vector program on the host: its output is the reference that the Cortex-M4
# build under QEMU must reproduce byte for byte (Tests/target/check.sh compares them).
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
add_executable(crosscheck_host ${CROSSCHECK_SOURCES} ${CROSSCHECK_DIR}/harness/output_host.cpp)
target_include_directories(crosscheck_host PRIVATE ${CROSSCHECK_INCLUDES})
target_compile_options(crosscheck_host PRIVATE -Wall -Wextra)
target_link_options(crosscheck_host PRIVATE ${CROSSCHECK_LINK_OPTIONS})
# Its own checks of each suite's properties run in the host suite too: a failed check prints a
# FAIL line and exits non-zero. The byte-for-byte comparison with QEMU stays in the target checks.
add_test(NAME crosscheck_host COMMAND crosscheck_host)
set_tests_properties(crosscheck_host PROPERTIES FAIL_REGULAR_EXPRESSION " FAIL ")
