# Cross-compiling for 64-bit ARM Linux (Debian's arm64) on an x86-64 Debian machine, with Debian's
# cross compiler (crossbuild-essential-arm64) and the arm64 libraries installed through multiarch
# (dpkg --add-architecture arm64). scripts/build-arm64.sh installs all of it and uses this file.
#
# Programs built here that the build or the tests run go through qemu-user: CMake puts the
# emulator before them in custom commands, test listings and tests.

set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)
set (CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set (CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set (CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program (QUILMA_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set (CMAKE_CROSSCOMPILING_EMULATOR "${QUILMA_QEMU_AARCH64}")

# The framework's CMake package is the build machine's: its juceaide runs there, and the module
# sources it points to are the same for every architecture.
file (GLOB QUILMA_HOST_JUCE_DIRS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*")
if (QUILMA_HOST_JUCE_DIRS)
    list (GET QUILMA_HOST_JUCE_DIRS 0 JUCE_DIR)
endif()

# pkg-config reports the arm64 libraries.
set (ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
unset (ENV{PKG_CONFIG_PATH})
