# kestrova_library(NAME DEPS dep...)
# One static library per src/ folder; every .cpp in the folder belongs to it.
# A folder without sources yet is an interface library so that the dependency
# graph stays the same while it fills up.
function(kestrova_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(kestrova_${name} STATIC ${sources})
        target_include_directories(kestrova_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(kestrova_${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(kestrova_${name} INTERFACE)
        target_include_directories(kestrova_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(kestrova_${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# kestrova_test(NAME LABEL label SOURCES... LIBS lib...)
# One GoogleTest executable; each test case becomes a ctest test with the label.
function(kestrova_test name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kestrova_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    # Tests that run several threads at once also run in the ThreadSanitizer build:
    # their label gets a "-concurrency" suffix (ctest -L takes a regular expression, so
    # "-L unit" still selects them; one label avoids list escaping in test discovery).
    set(label ${ARG_LABEL})
    if(name IN_LIST KESTROVA_CONCURRENCY_TESTS)
        set(label ${ARG_LABEL}-concurrency)
        add_dependencies(concurrency_tests ${name})
    endif()
    set(properties LABELS ${label})
    if(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    include(GoogleTest)
    gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()
