# The Linux package: `cpack -G DEB` in the build folder makes veltrix_*.deb.
# The program and its data folder live together in /usr/lib/veltrix (the host
# finds data/ beside its real path); /usr/bin/veltrix is a link to it.
#     /usr/bin/veltrix -> ../lib/veltrix/veltrix
#     /usr/lib/veltrix/{veltrix, libveltrix_engine.so, data/app.so}
#     /usr/share/applications/veltrix.desktop, /usr/share/icons/hicolor/scalable/apps/veltrix.svg
# Included at the end of the top-level CMakeLists, once every target exists.
if(WIN32)
    return()
endif()

set(VELTRIX_PROGRAM_DIR lib/veltrix)
install(TARGETS veltrix RUNTIME DESTINATION ${VELTRIX_PROGRAM_DIR})
install(TARGETS veltrix_engine LIBRARY DESTINATION ${VELTRIX_PROGRAM_DIR} NAMELINK_SKIP)
if(TARGET ${VELTRIX_APP_CODE_TARGET})
    install(FILES $<TARGET_FILE:${VELTRIX_APP_CODE_TARGET}> DESTINATION ${VELTRIX_PROGRAM_DIR}/data RENAME app.so)
endif()
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
file(CREATE_LINK ../lib/veltrix/veltrix "${CMAKE_BINARY_DIR}/packaging/veltrix" SYMBOLIC)
install(FILES "${CMAKE_BINARY_DIR}/packaging/veltrix" DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/host/linux/resources/veltrix.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/host/linux/resources/veltrix.svg"
        DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrix)
set(CPACK_PACKAGE_VENDOR Veltrix)
set(CPACK_PACKAGE_CONTACT "Veltrix <support@veltrix.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps TallyPrime companies in step with the billing service")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrix copies the masters and vouchers of the companies open in TallyPrime to the\nbilling service, incrementally, and writes the vouchers made in the service back\ninto TallyPrime.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the Qt and C++ runtime packages it needs
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/engine")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
