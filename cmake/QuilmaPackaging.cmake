# What a system-wide installation holds, and the Debian package made of it with CPack.
#
#   scripts/package.sh                           builds what is installed, then the package
#   cmake --install <build> --component quilma   the same files under CMAKE_INSTALL_PREFIX
#
# Layout (under /usr in the package): lib/vst3/Quilma.vst3, lib/lv2/Quilma.lv2, bin/quilma (the
# standalone program), bin/quilma-render, their manual pages, the desktop entry and icons under
# share/, and share/doc/quilma/{copyright,changelog.gz}. quilma-render's manual page comes from
# `quilma-render --help` through help2man; the standalone program takes no options, and its page
# is written by hand (packaging/quilma.1). The PNG icons are rendered from packaging/quilma.svg.

if (APPLE OR WIN32 OR NOT TARGET Quilma_Standalone)
    return()
endif()

set (QUILMA_PACKAGING_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set (QUILMA_PACKAGING_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/packaging")
file (MAKE_DIRECTORY "${QUILMA_PACKAGING_OUTPUT}")

set (component COMPONENT quilma)

#===================================================================================================
# Files generated for the installation.

# The copyright file carries the font's licence from the copy kept beside the font.
file (READ "${CMAKE_CURRENT_SOURCE_DIR}/Resources/Montserrat-OFL.txt" ofl_text)
string (STRIP "${ofl_text}" ofl_text)
string (REGEX REPLACE "\n" "\n " ofl_text " ${ofl_text}")
string (REGEX REPLACE "\n \n" "\n .\n" ofl_text "${ofl_text}")
string (REGEX REPLACE "\n \n" "\n .\n" ofl_text "${ofl_text}")
set (QUILMA_OFL_TEXT "${ofl_text}")
configure_file ("${QUILMA_PACKAGING_SOURCE}/copyright.in" "${QUILMA_PACKAGING_OUTPUT}/copyright" @ONLY)
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Resources/Montserrat-OFL.txt")

find_program (QUILMA_GZIP gzip REQUIRED)
find_program (QUILMA_HELP2MAN help2man)
find_program (QUILMA_RSVG_CONVERT rsvg-convert)

# The changelog is the release history; its newest entry must be the version being packaged.
file (STRINGS "${QUILMA_PACKAGING_SOURCE}/changelog" changelog_top LIMIT_COUNT 1)
if (NOT changelog_top MATCHES "^quilma \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message (FATAL_ERROR "packaging/changelog's newest entry is not version ${PROJECT_VERSION}: ${changelog_top}")
endif()
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUILMA_PACKAGING_SOURCE}/changelog")

set (generated_files "${QUILMA_PACKAGING_OUTPUT}/changelog.gz" "${QUILMA_PACKAGING_OUTPUT}/quilma.1.gz")

add_custom_command (OUTPUT "${QUILMA_PACKAGING_OUTPUT}/changelog.gz"
    COMMAND "${QUILMA_GZIP}" -9n -c "${QUILMA_PACKAGING_SOURCE}/changelog" > "${QUILMA_PACKAGING_OUTPUT}/changelog.gz"
    DEPENDS "${QUILMA_PACKAGING_SOURCE}/changelog")

configure_file ("${QUILMA_PACKAGING_SOURCE}/quilma.1" "${QUILMA_PACKAGING_OUTPUT}/quilma.1" @ONLY)
add_custom_command (OUTPUT "${QUILMA_PACKAGING_OUTPUT}/quilma.1.gz"
    COMMAND "${QUILMA_GZIP}" -9n -c "${QUILMA_PACKAGING_OUTPUT}/quilma.1" > "${QUILMA_PACKAGING_OUTPUT}/quilma.1.gz"
    DEPENDS "${QUILMA_PACKAGING_OUTPUT}/quilma.1")

if (QUILMA_HELP2MAN)
    set (manual "${QUILMA_PACKAGING_OUTPUT}/quilma-render.1")
    set (render_program "$<TARGET_FILE:quilma-render>")

    # In a cross build help2man runs the program through the emulator, under the program's own name.
    if (CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        list (JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
        set (render_program "${QUILMA_PACKAGING_OUTPUT}/emulated/quilma-render")
        file (GENERATE OUTPUT "${render_program}"
              CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:quilma-render>\" \"$@\"\n"
              FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()

    add_custom_command (OUTPUT "${manual}.gz"
        COMMAND "${QUILMA_HELP2MAN}" --no-info --include "${QUILMA_PACKAGING_SOURCE}/quilma-render.h2m"
                --output "${manual}" "${render_program}"
        COMMAND "${QUILMA_GZIP}" -9nf "${manual}"
        DEPENDS quilma-render "${QUILMA_PACKAGING_SOURCE}/quilma-render.h2m")
    list (APPEND generated_files "${manual}.gz")
else()
    message (STATUS "help2man not found: quilma-render's manual page is left out of the installation")
endif()

set (icon_sizes 48 128 256)

if (QUILMA_RSVG_CONVERT)
    foreach (size IN LISTS icon_sizes)
        set (icon "${QUILMA_PACKAGING_OUTPUT}/icons/${size}x${size}/quilma.png")
        add_custom_command (OUTPUT "${icon}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${QUILMA_PACKAGING_OUTPUT}/icons/${size}x${size}"
            COMMAND "${QUILMA_RSVG_CONVERT}" --width ${size} --height ${size} --output "${icon}" "${QUILMA_PACKAGING_SOURCE}/quilma.svg"
            DEPENDS "${QUILMA_PACKAGING_SOURCE}/quilma.svg")
        list (APPEND generated_files "${icon}")
    endforeach()
else()
    message (STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

add_custom_target (quilma_install_files ALL DEPENDS ${generated_files})

#===================================================================================================
# Install rules. Shared objects go in as targets, so an install with stripping strips them.

set (bundle_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install (TARGETS Quilma_VST3
         LIBRARY DESTINATION "lib/vst3/Quilma.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux"
         PERMISSIONS ${bundle_file_permissions}
         ${component})

if (TARGET Quilma_LV2)
    install (TARGETS Quilma_LV2
             LIBRARY DESTINATION "lib/lv2/Quilma.lv2"
             PERMISSIONS ${bundle_file_permissions}
             ${component})
    install (DIRECTORY "$<TARGET_FILE_DIR:Quilma_LV2>/"
             DESTINATION "lib/lv2/Quilma.lv2"
             FILE_PERMISSIONS ${bundle_file_permissions}
             ${component}
             FILES_MATCHING PATTERN "*.ttl")
endif()

install (TARGETS quilma-render RUNTIME DESTINATION bin ${component})

# The standalone program is installed under a lower-case name, so it is not a target install.
install (PROGRAMS "$<TARGET_FILE:Quilma_Standalone>" DESTINATION bin RENAME quilma ${component})
install (CODE "if (CMAKE_INSTALL_DO_STRIP)
                   execute_process (COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quilma\")
               endif()"
         ${component})

install (FILES "${QUILMA_PACKAGING_SOURCE}/quilma.desktop" DESTINATION share/applications ${component})
install (FILES "${QUILMA_PACKAGING_SOURCE}/quilma.svg" DESTINATION share/icons/hicolor/scalable/apps ${component})

if (QUILMA_RSVG_CONVERT)
    foreach (size IN LISTS icon_sizes)
        install (FILES "${QUILMA_PACKAGING_OUTPUT}/icons/${size}x${size}/quilma.png"
                 DESTINATION "share/icons/hicolor/${size}x${size}/apps" ${component})
    endforeach()
endif()

install (FILES "${QUILMA_PACKAGING_OUTPUT}/quilma.1.gz" DESTINATION share/man/man1 ${component})

if (QUILMA_HELP2MAN)
    install (FILES "${QUILMA_PACKAGING_OUTPUT}/quilma-render.1.gz" DESTINATION share/man/man1 ${component})
endif()

install (FILES "${QUILMA_PACKAGING_OUTPUT}/copyright" "${QUILMA_PACKAGING_OUTPUT}/changelog.gz"
         DESTINATION share/doc/quilma ${component})

#===================================================================================================
# The Debian package: quilma_<version>_<architecture>.deb in the build folder.

set (CPACK_GENERATOR DEB)
set (CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};Quilma;quilma;/")
set (CPACK_PACKAGE_NAME quilma)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR Halvorn)
set (CPACK_PACKAGE_CONTACT "Halvorn <support@example.com>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "FET preamp emulated by a recurrent neural network")
set (CPACK_PACKAGE_DESCRIPTION
     "Quilma is an audio effect: a two-stage FET preamp, emulated by a small
gated recurrent network, with a drive knob, an output gain slider and a
bypass switch. This package holds the VST3 and LV2 plug-ins, a standalone
program for JACK or ALSA, and quilma-render, which runs WAV, AIFF and FLAC
files through the effect.")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)
set (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.com")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens the X11 libraries (and JACK, for the standalone program) at run time, which
# dpkg-shlibdeps cannot see; what it finds is added to these.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1, libjack-jackd2-0 | libjack0")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A cross build names the target's architecture, and dpkg-shlibdeps looks for the libraries the
# binaries need among that architecture's packages (it reads DEB_HOST_ARCH when CPack runs).
set (emulator "")

if (CMAKE_CROSSCOMPILING)
    execute_process (COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -qDEB_HOST_ARCH
                     OUTPUT_VARIABLE QUILMA_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

    if (NOT QUILMA_DEB_ARCHITECTURE)
        message (FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE}")
    endif()

    set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${QUILMA_DEB_ARCHITECTURE}")
    set (CPACK_PROJECT_CONFIG_FILE "${QUILMA_PACKAGING_OUTPUT}/cpack-cross.cmake")
    file (WRITE "${CPACK_PROJECT_CONFIG_FILE}" "set (ENV{DEB_HOST_ARCH} \"${QUILMA_DEB_ARCHITECTURE}\")\n")
    list (JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
else()
    execute_process (COMMAND dpkg --print-architecture
                     OUTPUT_VARIABLE QUILMA_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# For scripts/package-check.sh: the package's architecture, the VST3 bundle's folder for it, and
# what runs the built programs here (the emulator in a cross build, nothing otherwise).
file (CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/quilma-package.env"
      CONTENT "QUILMA_DEB_ARCHITECTURE=\"${QUILMA_DEB_ARCHITECTURE}\"\nQUILMA_VST3_ARCHITECTURE=\"${CMAKE_SYSTEM_PROCESSOR}-linux\"\nQUILMA_EMULATOR=\"${emulator}\"\n")

include (CPack)
