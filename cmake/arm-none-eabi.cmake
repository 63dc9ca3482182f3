# Cross toolchain for the STM32F303CC (Cortex-M4F, hard-float ABI) with newlib-nano.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(WRIST_TRIPLE arm-none-eabi)
set(CMAKE_C_COMPILER ${WRIST_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WRIST_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${WRIST_TRIPLE}-gcc)
set(CMAKE_OBJCOPY ${WRIST_TRIPLE}-objcopy CACHE FILEPATH "objcopy for the target")
set(CMAKE_SIZE ${WRIST_TRIPLE}-size CACHE FILEPATH "size for the target")
set(CMAKE_NM ${WRIST_TRIPLE}-nm CACHE FILEPATH "nm for the target")
set(CMAKE_OBJDUMP ${WRIST_TRIPLE}-objdump CACHE FILEPATH "objdump for the target")
set(CMAKE_READELF ${WRIST_TRIPLE}-readelf CACHE FILEPATH "readelf for the target")

# A test link of an executable would need a linker script; compile checks use a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(WRIST_CPU_FLAGS "-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard")
# No fused multiply-add: the chip computes the same bits as the host.
set(WRIST_COMMON_FLAGS
    "${WRIST_CPU_FLAGS} -ffunction-sections -fdata-sections -ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "${WRIST_COMMON_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${WRIST_COMMON_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "${WRIST_CPU_FLAGS}")
# Size first in every configuration: the image must fit 256 KB of flash.
foreach(lang C CXX ASM)
    set(CMAKE_${lang}_FLAGS_RELEASE_INIT "-Os")
    set(CMAKE_${lang}_FLAGS_MINSIZEREL_INIT "-Os")
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO_INIT "-Os -g")
    set(CMAKE_${lang}_FLAGS_DEBUG_INIT "-Os -g")
endforeach()
# newlib-nano, with printf's float conversions kept: the firmware prints floats.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${WRIST_CPU_FLAGS} --specs=nano.specs -u _printf_float -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
