# Corrections to the LV2 bundle's Turtle files, so that they pass lv2_validate (sord_validate
# against the LV2 schemas; scripts/lv2-validate.sh). The framework's generator writes, and this step
# changes after it has run:
#   dsp.ttl      doap:maintainer and doap:release on a subject that is only an lv2:Plugin, while
#                both belong to a doap:Project (the LV2 examples type their plug-ins as both): the
#                plug-in is typed doap:Project as well.
#                lv2:portProperty lv2:toggled and lv2:enumeration on the switches' lv2:Parameter
#                descriptions, a property defined for ports only: dropped. Their Off/On scale
#                points stay; the framework's own LV2 host read the two as a hint, other hosts take
#                a switch from an atom:Bool range, which the framework's wrapper does not send.
#   ui.ttl       ui:noUserResize, a feature, among the UI's lv2:extensionData, and opts:interface,
#                extension data, among its lv2:optionalFeature: each dropped from the wrong list
#                (both stay in the right one).
#   manifest.ttl a preset for the framework's one nameless program, which hosts would list as an
#                empty entry, stored under a property nothing defines: dropped, as are presets
#                with an empty label in general.
# Port indices and symbols, parameter URIs and the plug-in's and UI's URIs stay as generated.
#
# Included from the top-level CMakeLists.txt it adds the step to Quilma_LV2, after the version
# step; run with -P it is the step: cmake -DBUNDLE=<Quilma.lv2> -P QuilmaLv2Turtle.cmake

if (CMAKE_SCRIPT_MODE_FILE)
    if (NOT DEFINED BUNDLE)
        message (FATAL_ERROR "QuilmaLv2Turtle.cmake needs -DBUNDLE=...")
    endif()

    # Drops one item from a property's comma-separated object list, if it is there.
    function (quilma_drop_list_item text_var property item)
        string (REGEX MATCH "\t${property}\n[^;]*;" list "${${text_var}}")

        if (list)
            string (REPLACE "\t\t${item} ,\n" "" new_list "${list}")
            string (REPLACE " ,\n\t\t${item} ;" " ;" new_list "${new_list}")
            string (REPLACE "${list}" "${new_list}" text "${${text_var}}")
            set (${text_var} "${text}" PARENT_SCOPE)
        endif()
    endfunction()

    function (quilma_rewrite file text)
        file (READ "${file}" old)

        if (NOT old STREQUAL text)
            file (WRITE "${file}" "${text}")
        endif()
    endfunction()

    # dsp.ttl
    file (READ "${BUNDLE}/dsp.ttl" dsp)
    string (REPLACE "\n\ta lv2:Plugin ;\n" "\n\ta lv2:Plugin , doap:Project ;\n" dsp "${dsp}")

    if (NOT dsp MATCHES "\n\ta lv2:Plugin , doap:Project ;\n")
        message (FATAL_ERROR "${BUNDLE}/dsp.ttl does not type the plug-in the way this step expects")
    endif()

    string (REGEX REPLACE "\n\tlv2:portProperty [^;\n]* ;" "" dsp "${dsp}")

    # The framework writes every choice's scale points as normalised values, while the range and
    # the values hosts send are the parameter's own: the oversampling choices are 0, 1 and 2.
    string (FIND "${dsp}" "plug:oversampling\n" start)

    if (start GREATER -1)
        string (SUBSTRING "${dsp}" 0 ${start} before)
        string (SUBSTRING "${dsp}" ${start} -1 rest)
        string (FIND "${rest}" " .\n" end)
        string (SUBSTRING "${rest}" 0 ${end} choices)
        string (SUBSTRING "${rest}" ${end} -1 after)
        string (REPLACE "rdf:value 1 ;" "rdf:value 2 ;" choices "${choices}")
        string (REPLACE "rdf:value 0.5 ;" "rdf:value 1 ;" choices "${choices}")
        set (dsp "${before}${choices}${after}")
    endif()

    quilma_rewrite ("${BUNDLE}/dsp.ttl" "${dsp}")

    # ui.ttl
    if (EXISTS "${BUNDLE}/ui.ttl")
        file (READ "${BUNDLE}/ui.ttl" ui)
        quilma_drop_list_item (ui "lv2:extensionData" "ui:noUserResize")
        quilma_drop_list_item (ui "lv2:optionalFeature" "opts:interface")
        quilma_rewrite ("${BUNDLE}/ui.ttl" "${ui}")
    endif()

    # manifest.ttl
    file (READ "${BUNDLE}/manifest.ttl" manifest)
    string (REGEX REPLACE "\n<[^>\n]+>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]+> ;\n\trdfs:label \"\" ;\n\tstate:state \\[[^]]*\\] \\.\n" ""
            manifest "${manifest}")
    quilma_rewrite ("${BUNDLE}/manifest.ttl" "${manifest}")

    return()
endif()

if (TARGET Quilma_LV2)
    add_custom_command (TARGET Quilma_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:Quilma_LV2>" -P "${CMAKE_CURRENT_LIST_FILE}"
        VERBATIM)
endif()
