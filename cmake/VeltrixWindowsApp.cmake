# The Windows program itself in the Linux build: this same source tree
# cross-compiled with mingw-w64 against the libraries scripts/windows-deps
# builds (Qt, QCoro, qtkeychain, curl, pugixml), up to Veltrix-Setup.exe; its
# test installs that into a fresh wine prefix and drives it (label "wine").
# Without the libraries (a fresh machine: building them takes about 40 minutes)
# nothing of this is built, and scripts/test says so in one line.
option(VELTRIX_BUILD_WINDOWS_APP
       "Cross-build the Windows program when scripts/windows-deps has built its libraries" ON)
if(NOT VELTRIX_BUILD_WINDOWS_APP OR NOT VELTRIX_MINGW_CXX)
    return()
endif()

set(VELTRIX_WINDOWS_DEPS_PREFIX "" CACHE PATH
    "Prefix of the Windows libraries (empty: ask scripts/windows-deps for it)")
set(prefix "${VELTRIX_WINDOWS_DEPS_PREFIX}")
if(NOT prefix)
    execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/windows-deps" --print-prefix
                    OUTPUT_VARIABLE prefix ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE incomplete)
    if(incomplete)
        message(STATUS "The Windows libraries are not built: the Windows program and its wine test are "
                       "skipped (scripts/windows-deps builds them)")
        return()
    endif()
endif()
message(STATUS "Windows program: cross-built against ${prefix}")

set(VELTRIX_WINDOWS_APP_DIR "${CMAKE_BINARY_DIR}/windows-app")
set(windows_app_args
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DVELTRIX_WINDOWS_DEPS=${prefix}
    -DCMAKE_BUILD_TYPE=Release
    -DVELTRIX_BUILD_TESTS=OFF -DVELTRIX_BUILD_BENCH=OFF
    -DVELTRIX_API_BASE_URL=${VELTRIX_API_BASE_URL})
veltrix_add_mingw_project(windows_app "${CMAKE_SOURCE_DIR}" "${VELTRIX_WINDOWS_APP_DIR}" ${windows_app_args})

if(NOT VELTRIX_BUILD_TESTS)
    return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME windows_app_wine_e2e
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/windows_app/wine_app_e2e_test.py"
                 --installer "${VELTRIX_WINDOWS_APP_DIR}/Veltrix-Setup.exe"
                 --window-tool "${VELTRIX_WINDOWS_HOST_DIR}/bin/veltrix-window.exe"
                 --screen-grab $<TARGET_FILE:screen-grab>
                 --tally-sim $<TARGET_FILE:tally_sim> --service-sim $<TARGET_FILE:service_sim>
                 --work "${CMAKE_BINARY_DIR}/windows-app-e2e")
set_tests_properties(windows_app_wine_e2e PROPERTIES
    LABELS "wine;windows" TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_display)
