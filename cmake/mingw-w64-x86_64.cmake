# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# which has std::thread; the win32 one does not).
#
# With -DVELTRIX_WINDOWS_DEPS=<prefix> (or that environment variable), the
# libraries scripts/windows-deps built into <prefix> are found too: Qt, QCoro,
# qtkeychain, curl, pugixml, nlohmann-json. A Qt built for Windows runs the
# host's moc, rcc and uic, hence QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTRIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRIX_MINGW_PREFIX}-windres)

if(NOT VELTRIX_WINDOWS_DEPS AND DEFINED ENV{VELTRIX_WINDOWS_DEPS})
  set(VELTRIX_WINDOWS_DEPS "$ENV{VELTRIX_WINDOWS_DEPS}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRIX_MINGW_PREFIX})
if(VELTRIX_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${VELTRIX_WINDOWS_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${VELTRIX_WINDOWS_DEPS}")
  list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt whose tools a Windows Qt runs")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
      "CMake packages of the host Qt")
  # try_compile projects read this file again: pass the prefix on to them.
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRIX_WINDOWS_DEPS)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
