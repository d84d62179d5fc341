# The LV2 bundle's version, as LV2 hosts read it.
#
# LV2 versions a plug-in by its URI (the major version) and lv2:minorVersion / lv2:microVersion,
# which belong in manifest.ttl: that is where lilv looks when it finds the same plug-in in two
# folders (say ~/.lv2 and /usr/lib/lv2) and keeps the newer copy. A minor version of 0, or an
# odd minor or micro version, marks a development build that hosts are asked to flag or hide.
# The framework's generator writes the version only into dsp.ttl, and derives it from the last
# two parts of the product version, so 1.0.0 came out as 0.0. After the generator has run, this
# step states QUILMA_LV2_MINOR_VERSION.QUILMA_LV2_MICRO_VERSION in both files; the product
# version stays in dsp.ttl as doap:revision. Raise the micro version by 2 for a release with
# fixes only, the minor version by 2 for one that adds something; a change that breaks saved
# projects needs a new URI. The same step writes the maker's e-mail address as a mailto: URI.
#
# Included from the top-level CMakeLists.txt it adds the step to Quilma_LV2; run with -P it is
# the step: cmake -DBUNDLE=<Quilma.lv2> -DURI=<uri> -DMINOR=<n> -DMICRO=<n> -P QuilmaLv2Version.cmake

if (CMAKE_SCRIPT_MODE_FILE)
    foreach (name BUNDLE URI MINOR MICRO)
        if (NOT DEFINED ${name})
            message (FATAL_ERROR "QuilmaLv2Version.cmake needs -D${name}=...")
        endif()
    endforeach()

    set (version_lines "\tlv2:minorVersion ${MINOR} ;\n\tlv2:microVersion ${MICRO} ;\n")

    file (READ "${BUNDLE}/manifest.ttl" manifest)
    string (REGEX REPLACE "\tlv2:minorVersion [0-9]+ ;\n\tlv2:microVersion [0-9]+ ;\n" "" manifest "${manifest}")
    set (plugin_head "<${URI}>\n\ta lv2:Plugin ;\n")
    string (FIND "${manifest}" "${plugin_head}" at)

    if (at EQUAL -1)
        message (FATAL_ERROR "${BUNDLE}/manifest.ttl does not describe <${URI}> the way this step expects")
    endif()

    string (REPLACE "${plugin_head}" "${plugin_head}${version_lines}" manifest "${manifest}")
    file (WRITE "${BUNDLE}/manifest.ttl" "${manifest}")

    file (READ "${BUNDLE}/dsp.ttl" dsp)
    string (REGEX REPLACE "\tlv2:minorVersion [0-9]+ ;\n\tlv2:microVersion [0-9]+ ;\n" "${version_lines}" new_dsp "${dsp}")

    # The generator writes the maker's address as a bare address, which reads as a relative URI.
    string (REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" new_dsp "${new_dsp}")

    if (NOT new_dsp MATCHES "lv2:minorVersion ${MINOR} ;")
        message (FATAL_ERROR "${BUNDLE}/dsp.ttl states no version where this step expects it")
    endif()

    if (NOT new_dsp STREQUAL dsp)
        file (WRITE "${BUNDLE}/dsp.ttl" "${new_dsp}")
    endif()

    return()
endif()

set (QUILMA_LV2_MINOR_VERSION 4)
set (QUILMA_LV2_MICRO_VERSION 0)

if (TARGET Quilma_LV2)
    add_custom_command (TARGET Quilma_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}"
                "-DBUNDLE=$<TARGET_FILE_DIR:Quilma_LV2>"
                "-DURI=${QUILMA_LV2_URI}"
                "-DMINOR=${QUILMA_LV2_MINOR_VERSION}"
                "-DMICRO=${QUILMA_LV2_MICRO_VERSION}"
                -P "${CMAKE_CURRENT_LIST_FILE}"
        VERBATIM)
endif()
