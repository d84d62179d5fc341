# Warning flags for the project's own sources only: the framework's module sources compiled into
# the shared library keep their own defaults.
function (quilma_enable_warnings)
    if (MSVC)
        set (flags /W4)
    else()
        set (flags -Wall -Wextra -Wpedantic -Wshadow -Wsign-compare -Wsign-conversion -Wunreachable-code
                   -Wcast-align -Wredundant-decls -Wswitch-enum -Woverloaded-virtual -Wreorder
                   -Wzero-as-null-pointer-constant -Wno-ignored-qualifiers)

        if (QUILMA_WERROR)
            list (APPEND flags -Werror)
        endif()
    endif()

    set_property (SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${flags})
endfunction()
