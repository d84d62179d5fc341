# Routes compilations through ccache when it is installed and no launcher was chosen.
find_program (QUILMA_CCACHE_PROGRAM ccache)

if (QUILMA_CCACHE_PROGRAM)
    if (NOT CMAKE_C_COMPILER_LAUNCHER)
        set (CMAKE_C_COMPILER_LAUNCHER "${QUILMA_CCACHE_PROGRAM}")
    endif()

    if (NOT CMAKE_CXX_COMPILER_LAUNCHER)
        set (CMAKE_CXX_COMPILER_LAUNCHER "${QUILMA_CCACHE_PROGRAM}")
    endif()
endif()
