# What Veltrix-Setup.exe installs, staged by `cmake --install` in a build
# cross-compiled with mingw-w64 against the libraries of scripts/windows-deps:
#     veltrix.exe, url_launcher_plugin.dll, veltrixctl.exe
#     veltrix_engine.dll, data\app.so
#     every DLL these load that is not Windows' own: Qt, curl, pugixml,
#     qt6keychain, QCoro, and mingw's C++ runtime (libstdc++, libgcc_s,
#     libwinpthread), which the Qt DLLs share with the program
#     Qt's plugins: platforms\qwindows.dll, styles\qwindowsvistastyle.dll,
#     imageformats\qico.dll, tls\qschannelbackend.dll
# Included by VeltrixPackaging.cmake.
if(NOT TARGET veltrix_engine OR NOT TARGET ${VELTRIX_APP_CODE_TARGET})
    return()
endif()

install(TARGETS veltrix_engine veltrixctl RUNTIME_DEPENDENCY_SET veltrix_runtime_dlls
        RUNTIME DESTINATION . ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
install(TARGETS ${VELTRIX_APP_CODE_TARGET} RUNTIME_DEPENDENCY_SET veltrix_runtime_dlls
        RUNTIME DESTINATION data ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)

# The compiler's own DLLs: where the posix-thread g++ keeps libstdc++ and
# libgcc_s, and the target's library folder (libwinpthread).
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE libwinpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(compiler_dll_folder "${libstdcxx}" DIRECTORY)
get_filename_component(pthread_dll_folder "${libwinpthread}" DIRECTORY)
set(dll_folders "${compiler_dll_folder}" "${pthread_dll_folder}")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND dll_folders "${prefix}/bin")
endforeach()

# Read off the binaries with mingw's objdump. Only the libraries named here are
# taken; everything else a binary imports is Windows' own (kernel32, user32,
# the API sets), which no folder here holds. Qt's are staged below by name:
# the lookup lower-cases the names it reads ("qt6core.dll"), which a Linux
# file system does not find as Qt6Core.dll.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
find_program(VELTRIX_MINGW_OBJDUMP NAMES ${VELTRIX_MINGW_PREFIX}-objdump x86_64-w64-mingw32-objdump REQUIRED)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${VELTRIX_MINGW_OBJDUMP}")
install(RUNTIME_DEPENDENCY_SET veltrix_runtime_dlls
        PRE_INCLUDE_REGEXES "^libcurl" "^libpugixml" "^libqt6keychain" "^libqcoro6"
                            "^libstdc[+][+]-6" "^libgcc_s_seh-1" "^libwinpthread-1"
        PRE_EXCLUDE_REGEXES ".*"
        DIRECTORIES ${dll_folders}
        RUNTIME DESTINATION .)

# The Qt modules the program links, and Qt's plugins, which nothing imports
foreach(module IN ITEMS Core Gui Widgets Network)
    install(FILES "$<TARGET_FILE:Qt6::${module}>" DESTINATION .)
endforeach()
# Qt's plugins, which nothing imports: Qt finds them in these folders beside
# the program.
set(qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
install(FILES "${qt_plugins}/platforms/qwindows.dll" DESTINATION platforms)
install(FILES "${qt_plugins}/styles/qwindowsvistastyle.dll" DESTINATION styles)
install(FILES "${qt_plugins}/imageformats/qico.dll" DESTINATION imageformats)
install(FILES "${qt_plugins}/tls/qschannelbackend.dll" DESTINATION tls)
