# The program's version has one source: the project() line of the top-level
# CMakeLists.txt. The engine and the Windows host are also built as projects
# of their own; they get the version from the parent build (-DVELTRIX_VERSION=)
# or, built by hand, read it from that same line.
#
# Sets VELTRIX_VERSION (when not given) and VELTRIX_VERSION_MAJOR/MINOR/PATCH.
if(NOT VELTRIX_VERSION)
    if(DEFINED PROJECT_VERSION AND PROJECT_NAME STREQUAL "Veltrix")
        set(VELTRIX_VERSION "${PROJECT_VERSION}")
    else()
        file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt" veltrix_project_line
             REGEX "^project\\(Veltrix VERSION [0-9]+\\.[0-9]+\\.[0-9]+" LIMIT_COUNT 1)
        string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VELTRIX_VERSION "${veltrix_project_line}")
        if(NOT VELTRIX_VERSION)
            message(FATAL_ERROR "No version in the project() line of ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt")
        endif()
    endif()
endif()
string(REPLACE "." ";" veltrix_version_parts "${VELTRIX_VERSION}")
list(GET veltrix_version_parts 0 VELTRIX_VERSION_MAJOR)
list(GET veltrix_version_parts 1 VELTRIX_VERSION_MINOR)
list(GET veltrix_version_parts 2 VELTRIX_VERSION_PATCH)
