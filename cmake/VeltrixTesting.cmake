# veltrix_add_test(NAME name SOURCES a.cpp b.cpp LIBS target... [LABELS label...])
# Builds one GoogleTest executable with a QCoreApplication-aware main and registers
# each test case with CTest.
function(veltrix_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    veltrix_warnings(${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE veltrix_test_support ${ARG_LIBS})
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
