# veltrix_add_test(NAME name SOURCES a.cpp b.cpp LIBS target... [LABELS label...] [WIDGETS | THEMED])
# Builds one GoogleTest executable with a QCoreApplication-aware main (a
# QApplication one with WIDGETS; the same with the program's theme applied with
# THEMED) and registers each test case with CTest. The one way tests are added.
function(veltrix_add_test)
    cmake_parse_arguments(ARG "WIDGETS;THEMED" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    veltrix_warnings(${ARG_NAME})
    if(ARG_THEMED)
        target_link_libraries(${ARG_NAME} PRIVATE veltrix_test_support_themed ${ARG_LIBS})
    elseif(ARG_WIDGETS)
        target_link_libraries(${ARG_NAME} PRIVATE veltrix_test_support_widgets ${ARG_LIBS})
    else()
        target_link_libraries(${ARG_NAME} PRIVATE veltrix_test_support ${ARG_LIBS})
    endif()
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
