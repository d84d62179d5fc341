get_filename_component (QUILMA_TEST_COMMON_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/common" ABSOLUTE)

# quilma_add_test_program: the one way every test program is made. Each lists its tests at CTest
# time, so building stays independent of a display.
# Every program gets tests/common (the shared checks and the saved-blob builder) on its include path
# and, unless it passes OWN_MAIN, the shared main in tests/common/TestMain.cpp.
# Programs that click real windows pass USES_DISPLAY: their tests take turns on the shared display.
# Programs whose tests take minutes pass LONG: they get the label "long", which quick runs skip (-LE long).
# A program that compiles the framework itself passes OWN_FRAMEWORK: it makes the target first (for
# example with juce_add_console_app) and does not link quilma_core.
# PREFIX names the CTest names' prefix; TIMEOUT overrides the seconds each test may take.
function (quilma_add_test_program target)
    cmake_parse_arguments (PARSE_ARGV 1 arg "USES_DISPLAY;LONG;OWN_MAIN;OWN_FRAMEWORK" "PREFIX;TIMEOUT" "")
    set (sources ${arg_UNPARSED_ARGUMENTS})

    if (arg_OWN_FRAMEWORK)
        target_sources (${target} PRIVATE ${sources})
        target_link_libraries (${target} PRIVATE GTest::gtest)
    else()
        add_executable (${target} ${sources})
        target_link_libraries (${target} PRIVATE quilma_core GTest::gtest)
    endif()

    if (NOT arg_OWN_MAIN)
        target_sources (${target} PRIVATE "${QUILMA_TEST_COMMON_DIR}/TestMain.cpp")
        quilma_enable_warnings ("${QUILMA_TEST_COMMON_DIR}/TestMain.cpp")
    endif()

    target_include_directories (${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${QUILMA_TEST_COMMON_DIR}")
    quilma_enable_warnings (${sources})

    set (lock "")
    if (arg_USES_DISPLAY)
        set (lock RESOURCE_LOCK display)
    endif()

    # Tests compare float results bit for bit with references computed without fused multiply-adds.
    if (NOT MSVC AND NOT arg_OWN_FRAMEWORK)
        target_compile_options (${target} PRIVATE -ffp-contract=off)
    endif()

    set (timeout 600)
    set (label "")
    if (arg_LONG)
        set (timeout 1800)
        set (label LABELS long)
    endif()
    if (arg_TIMEOUT)
        set (timeout ${arg_TIMEOUT})
    endif()

    set (prefix "")
    if (arg_PREFIX)
        set (prefix TEST_PREFIX "${arg_PREFIX}")
    endif()

    gtest_discover_tests (${target} ${prefix} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                          PROPERTIES TIMEOUT ${timeout} ${lock} ${label})
endfunction()
