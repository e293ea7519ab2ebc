# divezuz_module(NAME <target> DEPS <libs...> [EXCLUDE <regex>])
#   A static library from every .cpp under the current folder except tests/, fuzz/ and bench/ (and
#   what EXCLUDE matches: sub-folders that are libraries of their own).
#   Its tests/*.cpp become one GoogleTest executable <target>_tests. Test suites whose name ends in
#   "Integration" need a real peer (nginx, ffmpeg, a D-Bus session, Xvfb...) and get the label
#   "integration"; every other test gets the label "unit".
function(divezuz_module)
    cmake_parse_arguments(M "" "NAME;EXCLUDE" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/(tests|fuzz|bench)/")
    if(M_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${M_EXCLUDE}")
    endif()
    if(NOT sources)
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_empty.cpp)
        file(WRITE ${stub} "")
        set(sources ${stub})
    endif()
    add_library(${M_NAME} STATIC ${sources})
    target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE divezuz_warnings ${M_PRIVATE_DEPS})

    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(DIVEZUZ_TESTS AND test_sources)
        set(t ${M_NAME}_tests)
        add_executable(${t} ${test_sources})
        add_dependencies(${t} divezuz_resources)
        target_link_libraries(${t} PRIVATE ${M_NAME} ${M_TEST_DEPS} divezuz_testsupport divezuz_warnings
                              divezuz_test_code GTest::gtest GTest::gmock GTest::gtest_main)
        # Line tables are all a failing test's backtrace needs; full debug info of gtest-heavy code
        # costs a quarter of the test build.
        target_compile_options(${t} PRIVATE -g1)
        target_compile_definitions(${t} PRIVATE
            DIVEZUZ_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
            DIVEZUZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        gtest_discover_tests(${t} TEST_FILTER "-*Integration.*" DISCOVERY_TIMEOUT 60
                             PROPERTIES LABELS unit TIMEOUT 300)
        gtest_discover_tests(${t} TEST_FILTER "*Integration.*-PipeWire*" DISCOVERY_TIMEOUT 60
                             PROPERTIES LABELS integration TIMEOUT 600)
        # Sound-server tests measure levels and timing of real-time audio: they run alone, so the rest of
        # the suite cannot starve the graph they time.
        gtest_discover_tests(${t} TEST_FILTER "PipeWire*Integration.*" DISCOVERY_TIMEOUT 60
                             PROPERTIES LABELS integration TIMEOUT 600 RUN_SERIAL TRUE)
    endif()
endfunction()

# divezuz_fuzz_target(NAME <name> SOURCE <file> DEPS <libs...> CORPUS <folder>)
#   With DIVEZUZ_FUZZ: a libFuzzer executable. Otherwise the same entry point is linked with a small
#   driver that replays every file of the seed corpus, registered as a unit test, so the fuzz
#   targets always build and their seeds always pass.
function(divezuz_fuzz_target)
    cmake_parse_arguments(F "" "NAME;SOURCE;CORPUS" "DEPS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCE})
    target_link_libraries(${F_NAME} PRIVATE ${F_DEPS} divezuz_warnings)
    if(DIVEZUZ_FUZZ)
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    else()
        target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp)
        if(DIVEZUZ_TESTS)
            add_test(NAME ${F_NAME}.seeds COMMAND ${F_NAME} ${F_CORPUS})
            set_tests_properties(${F_NAME}.seeds PROPERTIES LABELS unit)
        endif()
    endif()
endfunction()
