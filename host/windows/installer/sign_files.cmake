# Signs Windows executables and DLLs (Authenticode) with osslsigncode when a
# certificate is given, and does nothing otherwise, so unsigned builds stay the
# default.
#
#   cmake -DFILES="a.exe;b.dll" -P sign_files.cmake
#   cmake -DDIR=stage -P sign_files.cmake      # every .exe and .dll below DIR, and data/app.so
#
# The certificate comes from the environment of the build, never from the
# CMake cache, so its password is not written into the build folder:
#   VELTRIX_SIGN_PFX        a PKCS#12 file holding the certificate and its key
#   VELTRIX_SIGN_PASSWORD   its password (leave unset for a file without one)
#   VELTRIX_SIGN_TIMESTAMP  a timestamp server's URL (optional; the signature
#                           then outlives the certificate)
# The password reaches osslsigncode through a file only its owner can read,
# removed afterwards, rather than on a command line other users can list.
cmake_minimum_required(VERSION 3.19)

set(pfx "$ENV{VELTRIX_SIGN_PFX}")
if(pfx STREQUAL "")
    return()
endif()
if(NOT EXISTS "${pfx}")
    message(FATAL_ERROR "The signing certificate ${pfx} (VELTRIX_SIGN_PFX) does not exist.")
endif()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode is not installed, so the build cannot be signed (scripts/install-deps installs it).")
endif()

if(DEFINED DIR)
    file(GLOB_RECURSE FILES LIST_DIRECTORIES false "${DIR}/*.exe" "${DIR}/*.dll")
    if(EXISTS "${DIR}/data/app.so")
        list(APPEND FILES "${DIR}/data/app.so") # a DLL by another name
    endif()
endif()

set(options -h sha256 -n Veltrix)
if(NOT "$ENV{VELTRIX_SIGN_TIMESTAMP}" STREQUAL "")
    list(APPEND options -ts "$ENV{VELTRIX_SIGN_TIMESTAMP}")
endif()

string(RANDOM LENGTH 12 token)
set(password_file "")
if(DEFINED ENV{VELTRIX_SIGN_PASSWORD})
    set(password_file "$ENV{TMPDIR}")
    if(password_file STREQUAL "")
        set(password_file "/tmp")
    endif()
    set(password_file "${password_file}/veltrix-sign-${token}")
    file(TOUCH "${password_file}")
    file(CHMOD "${password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(APPEND "${password_file}" "$ENV{VELTRIX_SIGN_PASSWORD}")
    list(APPEND options -readpass "${password_file}")
endif()

set(failure "")
foreach(file IN LISTS FILES)
    set(signed "${file}.signing-${token}")
    execute_process(COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${pfx}" ${options} -in "${file}" -out "${signed}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        file(REMOVE "${signed}")
        set(failure "${file} could not be signed with ${pfx} (wrong password or not a code-signing certificate?):\n${output}")
        break()
    endif()
    file(RENAME "${signed}" "${file}")
    message(STATUS "Signed ${file}")
endforeach()

if(password_file)
    file(REMOVE "${password_file}")
endif()
if(failure)
    message(FATAL_ERROR "${failure}")
endif()
