# The part both MinGW-w64 toolchain files share; VARNEL_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${VARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_TRIPLE}-windres)

# Only the target's own headers and libraries: the build machine's must not leak in.
set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without -static the programs need libstdc++, libgcc and winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run under Wine. The 64-bit loader is named directly: where Wine's 32-bit
# half is installed but cannot run, the "wine" wrapper would pick it for every program.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    find_program(VARNEL_WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine)
else()
    find_program(VARNEL_WINE_LOADER wine)
endif()
if(VARNEL_WINE_LOADER)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEL_WINE_LOADER})
endif()
