# The Linux package: `cpack -G DEB` in the build folder makes veltrix_*.deb.
# The program and its data folder live together in /usr/lib/veltrix (the host
# finds data/ beside its real path); /usr/bin/veltrix is a link to it.
#     /usr/bin/veltrix -> ../lib/veltrix/veltrix
#     /usr/lib/veltrix/{veltrix, libveltrix_engine.so, data/app.so}   (stripped)
#     /usr/share/applications/veltrix.desktop
#     /usr/share/icons/hicolor/{scalable,16x16,...,256x256}/apps/veltrix.{svg,png}
#     /usr/share/doc/veltrix/{copyright, changelog.Debian.gz}
# Depends is computed from what the binaries link (dpkg-shlibdeps).
# Included at the end of the top-level CMakeLists, once every target exists.
#
# On Windows `cmake --install build --prefix build\stage` stages what
# Veltrix-Setup.exe installs instead:
#     veltrix.exe, url_launcher_plugin.dll                  (host/windows)
#     veltrix_engine.dll, data\app.so
#     the DLLs these two load (curl, zlib, pugixml, qt6keychain, QCoro, Qt and
#     Qt's own libraries), found by reading the binaries' imports
#     the Visual C++ runtime (msvcp140.dll, vcruntime140*.dll), app-local
# windeployqt then adds Qt's plugins (platform, styles, image formats, TLS).
# Cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake) the install step
# stages the same, with veltrixctl.exe, Qt's plugins from the prefix instead of
# windeployqt, and mingw's C++ runtime DLLs instead of Visual C++'s.
if(WIN32 AND MINGW)
    include(VeltrixMingwStage)
    return()
endif()
if(WIN32)
    if(NOT TARGET veltrix_engine OR NOT TARGET ${VELTRIX_APP_CODE_TARGET})
        return()
    endif()
    # Import libraries and the like stay out of the stage.
    install(TARGETS veltrix_engine RUNTIME_DEPENDENCY_SET veltrix_runtime_dlls
            RUNTIME DESTINATION . ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
    install(TARGETS ${VELTRIX_APP_CODE_TARGET} RUNTIME_DEPENDENCY_SET veltrix_runtime_dlls
            RUNTIME DESTINATION data ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
    # Where the libraries' DLLs are: vcpkg's bin folder (debug/bin for a Debug
    # build) and the bin folder of every prefix given to the build (Qt from
    # Qt's installer, QCoro and qtkeychain built against it).
    set(dll_folders)
    if(VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
        list(APPEND dll_folders "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}$<$<CONFIG:Debug>:/debug>/bin")
    endif()
    foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
        list(APPEND dll_folders "${prefix}/bin")
    endforeach()
    # Everything from the system's own folders stays out, and so do the API
    # sets (api-ms-*, ext-ms-*), which are names, not files, and the C++
    # runtime, staged below (a Debug build's runtime may be in no folder searched
    # here). Dependencies are all beside veltrix.exe, where the loader looks first.
    install(RUNTIME_DEPENDENCY_SET veltrix_runtime_dlls
            PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^(msvcp|vcruntime|concrt|vccorlib)140.*[.]dll$"
                                "^ucrtbased?[.]dll$"
            POST_EXCLUDE_REGEXES "^[A-Za-z]:[/\\\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\\\]"
            DIRECTORIES ${dll_folders}
            RUNTIME DESTINATION .)
    # The compiler's runtime beside the program, so that a PC without the
    # Visual C++ Redistributable runs it.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
    return()
endif()

set(VELTRIX_PROGRAM_DIR lib/veltrix)
set(VELTRIX_DEB_RELEASE 1)
set(VELTRIX_DEB_VERSION "${VELTRIX_VERSION}-${VELTRIX_DEB_RELEASE}")
set(packaging "${CMAKE_BINARY_DIR}/packaging")
set(linux_resources "${PROJECT_SOURCE_DIR}/host/linux/resources")

# Targets installed as targets are stripped by CPack (CPACK_STRIP_FILES).
install(TARGETS veltrix RUNTIME DESTINATION ${VELTRIX_PROGRAM_DIR})
install(TARGETS veltrix_engine LIBRARY DESTINATION ${VELTRIX_PROGRAM_DIR} NAMELINK_SKIP)
if(TARGET ${VELTRIX_APP_CODE_TARGET})
    # Built as app.so already (no prefix, .so suffix).
    install(TARGETS ${VELTRIX_APP_CODE_TARGET} LIBRARY DESTINATION ${VELTRIX_PROGRAM_DIR}/data)
endif()
file(MAKE_DIRECTORY "${packaging}")
file(CREATE_LINK ../lib/veltrix/veltrix "${packaging}/veltrix" SYMBOLIC)
install(FILES "${packaging}/veltrix" DESTINATION bin)
install(FILES "${linux_resources}/veltrix.desktop" DESTINATION share/applications)

# The icon: the SVG, and PNGs drawn from it at build time for desktops that
# look for a size of their own.
set(VELTRIX_ICON_SIZES 16 32 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS VELTRIX_ICON_SIZES)
    list(APPEND icon_pngs "${packaging}/icons/${size}x${size}/apps/veltrix.png")
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
    COMMAND icon-render "${linux_resources}/veltrix.svg" "${packaging}/icons" ${VELTRIX_ICON_SIZES}
    DEPENDS icon-render "${linux_resources}/veltrix.svg"
    COMMENT "Drawing the icon at ${VELTRIX_ICON_SIZES} pixels")
add_custom_target(veltrix_icons ALL DEPENDS ${icon_pngs})
install(FILES "${linux_resources}/veltrix.svg" DESTINATION share/icons/hicolor/scalable/apps)
foreach(size IN LISTS VELTRIX_ICON_SIZES)
    install(FILES "${packaging}/icons/${size}x${size}/apps/veltrix.png"
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian's documents: the copyright file and the changelog, compressed as
# Debian does it (gzip -9n: no name, no time stamp).
configure_file("${PROJECT_SOURCE_DIR}/host/linux/debian/changelog.in" "${packaging}/changelog.Debian" @ONLY)
add_custom_command(OUTPUT "${packaging}/changelog.Debian.gz"
    COMMAND gzip -9nc "${packaging}/changelog.Debian" > "${packaging}/changelog.Debian.gz"
    DEPENDS "${packaging}/changelog.Debian"
    COMMENT "Compressing the package's changelog")
add_custom_target(veltrix_changelog ALL DEPENDS "${packaging}/changelog.Debian.gz")
install(FILES "${PROJECT_SOURCE_DIR}/host/linux/debian/copyright" "${packaging}/changelog.Debian.gz"
        DESTINATION share/doc/veltrix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrix)
set(CPACK_PACKAGE_VERSION "${VELTRIX_VERSION}")
set(CPACK_PACKAGE_VENDOR Veltrix)
set(CPACK_PACKAGE_CONTACT "Veltrix <support@veltrix.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps TallyPrime companies in step with the billing service")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrix copies the masters and vouchers of the companies open in TallyPrime\nto the billing service, incrementally, and writes the vouchers made in the\nservice back into TallyPrime.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELTRIX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the Qt and C++ runtime packages it needs
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/engine")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
