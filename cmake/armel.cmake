# The board: 32-bit ARM, soft float, with Debian's cross compiler and the
# armel development packages (scripts/install-deps). Linked fully static:
# the board's libraries are not Debian's, and the tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# Debian's multiarch layout: the armel packages' libraries and CMake files
# are under /usr/lib/arm-linux-gnueabi.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the armel packages' descriptions, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabi/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# ctest and gtest_discover_tests run the test binaries through it.
find_program(RC_QEMU_ARM NAMES qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RC_QEMU_ARM})
