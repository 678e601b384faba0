# Strips every program and library of a staged folder (the DLLs come from
# prefixes built with symbols: libstdc++ alone is 23 MB before, 2 MB after).
#   cmake -DDIR=<staged files> -DSTRIP=<mingw strip> -P strip_files.cmake
if(NOT DIR OR NOT STRIP)
    message(FATAL_ERROR "DIR and STRIP are required")
endif()
file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${DIR}/*.exe" "${DIR}/*.dll" "${DIR}/*.so")
foreach(binary IN LISTS binaries)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${binary}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Could not strip ${binary}")
    endif()
endforeach()
