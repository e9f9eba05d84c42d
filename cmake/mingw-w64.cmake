# Cross-building for 64-bit Windows from Debian with mingw-w64 (posix threads), run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CTest and test discovery start the Windows programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# pkg-config sees only libraries built for Windows, never the host's: those of the prefix
# scripts/windows-deps.sh builds (KESTROW_WINDOWS_DEPS) when given, else the mingw-w64 packages.
# The programs link them statically (cmake/KestrowOptions.cmake).
# Checks that compile a test project read this file again, in the same process: they must see the
# prefix too, or they would point pkg-config back at the packages for the rest of the configuration.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROW_WINDOWS_DEPS)
if(KESTROW_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KESTROW_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${KESTROW_WINDOWS_DEPS}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/x86_64-w64-mingw32/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")
