# Cross build for 64-bit ARM Linux with Debian's cross compiler, against the arm64
# libraries Debian installs beside the build machine's own (multiarch:
# scripts/setup-deps --arm64). The tests run under the user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries live in the build machine's tree, under /usr/lib/aarch64-linux-gnu
# (and their CMake files under it), so the find root is / as well as the compiler's own
# folder; the library architecture keeps searches in the arm64 folders, and ONLY keeps
# the build machine's x86-64 libraries out (they are not in a searched folder of /).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise answer with the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Qt's tools (moc, uic, rcc) are the build machine's; its libraries are the target's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# The tests, and the program the manual page is made from, run under qemu-user.
find_program(VARNEL_QEMU_AARCH64 qemu-aarch64)
if(VARNEL_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEL_QEMU_AARCH64})
endif()
