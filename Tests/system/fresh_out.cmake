# Every run of a check starts from an empty output directory of its own, so a file left by an
# earlier run (or a program that failed to write) can never pass for this run's output.
if(NOT DEFINED OUT)
    message(FATAL_ERROR "OUT is not set")
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
