# Profile-guided optimisation of the host build. A first build of wristsim and wristsim_cells with
# instrumented code (a tree of its own, build/<preset>/sim-profile-build) runs a training mix of
# scenarios (cmake/sim_profile_train.sh), and the host build's code is then compiled with the
# branch counts it recorded: the simulated board's byte path, the firmware's drawing loops and the
# panel model are laid out and inlined for the ways they are actually taken. It changes no output
# of a run (Bench/same_outputs.sh); it saves about a seventh of a quiet day's host time.
#
# The profile is made once per build tree, before anything else is compiled. Code changed since
# then is compiled without the profile of its changed functions (the compiler checks each
# function against its recorded shape), so an edit costs no more rebuilding than without the
# option; remove the build tree to train anew. Code the training never runs (the tests, the tools,
# the other build options' modules) is compiled as without a profile.
option(WRIST_SIM_PGO "Compile the host build with a profile of the simulated watch's own runs" ON)
set(WRIST_SIM_PGO_TRAINING "" CACHE PATH
    "Internal: the instrumented build writes its profile to this directory")

if(WRIST_SIM_PGO_TRAINING)
    add_compile_options(-fprofile-generate -fprofile-update=single
                        -fprofile-dir=${WRIST_SIM_PGO_TRAINING}
                        -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    add_link_options(-fprofile-generate)
elseif(WRIST_SIM_PGO AND NOT WRIST_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    include(ExternalProject)
    set(profile_dir ${CMAKE_BINARY_DIR}/sim-profile)
    set(trainee_dir ${CMAKE_BINARY_DIR}/sim-profile-build)
    # Built with the jobs of the build around it.
    if(CMAKE_GENERATOR MATCHES "Makefiles")
        set(trainee_build $(MAKE) -C ${trainee_dir} wristsim wristsim_cells)
    else()
        set(trainee_build ${CMAKE_COMMAND} --build ${trainee_dir} --target wristsim wristsim_cells)
    endif()
    ExternalProject_Add(sim_profile
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${trainee_dir}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DWRIST_SIM_PGO=OFF
                   -DWRIST_SIM_PGO_TRAINING=${profile_dir}
                   -DWRIST_STEPS=${WRIST_STEPS} -DWRIST_HR=${WRIST_HR}
                   -DWRIST_FACE=${WRIST_FACE} -DWRIST_IDLE=${WRIST_IDLE}
        BUILD_COMMAND ${trainee_build}
        INSTALL_COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/sim_profile_train.sh
                        ${trainee_dir}/Sim/app ${profile_dir}
        USES_TERMINAL_BUILD ON
        EXCLUDE_FROM_ALL OFF)
    add_compile_options(-fprofile-use -fprofile-partial-training -fprofile-dir=${profile_dir}
                        -fprofile-prefix-path=${CMAKE_BINARY_DIR} -Wno-missing-profile
                        -Wno-coverage-mismatch)
    set(WRIST_SIM_PGO_ON ON)
endif()

# Every target of the build waits for the profile (called at the end of the top-level list).
function(wrist_sim_profile_first)
    if(NOT WRIST_SIM_PGO_ON)
        return()
    endif()
    set(dirs ${CMAKE_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t ${targets})
            get_target_property(type ${t} TYPE)
            if(NOT t STREQUAL "sim_profile" AND type MATCHES "LIBRARY|EXECUTABLE")
                add_dependencies(${t} sim_profile)
            endif()
        endforeach()
    endwhile()
endfunction()
