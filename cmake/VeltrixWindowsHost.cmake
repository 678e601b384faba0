# The Windows host (host/windows) in the Linux build: cross-compiled with
# mingw-w64 as a project of its own, around the test engine of
# tests/windows_host, when the compiler is installed; its tests run the result
# under wine inside Xvfb (label "wine") and read its resources (label "windows").
# On Windows the top-level build adds host/windows directly instead.
option(VELTRIX_BUILD_WINDOWS_HOST
       "Cross-build the Windows host with mingw-w64 (when installed) and test it under wine" ON)
if(NOT VELTRIX_BUILD_WINDOWS_HOST)
    return()
endif()

find_program(VELTRIX_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
if(NOT VELTRIX_MINGW_CXX)
    message(STATUS "x86_64-w64-mingw32-g++-posix not found: the Windows host is not cross-built "
                   "(scripts/install-deps installs it)")
    return()
endif()

include(ExternalProject)
set(VELTRIX_WINDOWS_HOST_DIR "${CMAKE_BINARY_DIR}/windows-host")
set(windows_host_args
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVELTRIX_VERSION=${VELTRIX_VERSION})
# A project cross-built with mingw-w64 inside this build, rebuilt (incrementally)
# with it; the compiler launcher (ccache) is passed on.
function(veltrix_add_mingw_project name source_dir binary_dir)
    set(args ${ARGN})
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        list(APPEND args
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    ExternalProject_Add(${name}
        SOURCE_DIR "${source_dir}"
        BINARY_DIR "${binary_dir}"
        CMAKE_ARGS ${args}
        # Two jobs keep a shared machine usable.
        BUILD_COMMAND "${CMAKE_COMMAND}" --build "${binary_dir}" -j 2
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        USES_TERMINAL_BUILD ON)
endfunction()
veltrix_add_mingw_project(windows_host "${CMAKE_SOURCE_DIR}/host/windows" "${VELTRIX_WINDOWS_HOST_DIR}"
                          ${windows_host_args})

if(NOT VELTRIX_BUILD_TESTS)
    return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(tests "${CMAKE_SOURCE_DIR}/tests/windows_host")

add_test(NAME windows_host_resources
         COMMAND Python3::Interpreter "${tests}/pe_resources_test.py" "${VELTRIX_WINDOWS_HOST_DIR}/bin/veltrix.exe"
                 ${VELTRIX_VERSION})
set_tests_properties(windows_host_resources PROPERTIES LABELS windows TIMEOUT 60)

add_test(NAME windows_signing
         COMMAND Python3::Interpreter "${tests}/signing_test.py"
                 --stage "${VELTRIX_WINDOWS_HOST_DIR}/installer/stage"
                 --installer "${CMAKE_SOURCE_DIR}/host/windows/installer" --release ${VELTRIX_VERSION})
set_tests_properties(windows_signing PROPERTIES LABELS windows TIMEOUT 120 SKIP_RETURN_CODE 77)

# One fresh prefix per test run, created once by the first case; the cases take
# turns on it.
set(wine_prefix "${CMAKE_BINARY_DIR}/wine-prefix")
set(wine_cases prefix start-96dpi start-144dpi no-engine installer)
foreach(case IN LISTS wine_cases)
    set(name "windows_host_wine_${case}")
    add_test(NAME ${name}
             COMMAND Python3::Interpreter "${tests}/wine_host_test.py" ${case}
                     --bin "${VELTRIX_WINDOWS_HOST_DIR}/bin" --prefix "${wine_prefix}"
                     --installer "${VELTRIX_WINDOWS_HOST_DIR}/Veltrix-Setup.exe" --release ${VELTRIX_VERSION})
    set_tests_properties(${name} PROPERTIES
        LABELS "wine;windows" TIMEOUT 400 SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_prefix)
    if(case STREQUAL "prefix")
        set_tests_properties(${name} PROPERTIES FIXTURES_SETUP wine_prefix)
    else()
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
endforeach()
