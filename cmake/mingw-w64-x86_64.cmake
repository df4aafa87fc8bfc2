# Cross-build for 64-bit Windows from Debian with MinGW-w64 (GCC, posix threads).
#
#   cmake -S . -B build-windows -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUILL_WIN_PREFIX=<prefix>
#
# <prefix> holds the Windows builds of Qt, libcurl, libvips and the libraries under them (made by
# scripts/windows/build-deps.sh); without -DQUILL_WIN_PREFIX the variable QUILLMERE_WIN_PREFIX of
# the environment names it. Compilers, pkg-config and Qt's code generators (moc, rcc, uic) are
# the build machine's; headers and libraries come only from the prefix and the MinGW-w64 sysroot,
# never from the host's /usr/include or /usr/lib.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUILL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILL_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${QUILL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${QUILL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

if(NOT QUILL_WIN_PREFIX AND DEFINED ENV{QUILLMERE_WIN_PREFIX})
    set(QUILL_WIN_PREFIX $ENV{QUILLMERE_WIN_PREFIX})
endif()
if(NOT QUILL_WIN_PREFIX)
    message(FATAL_ERROR "No Windows prefix: pass -DQUILL_WIN_PREFIX=<folder> or set QUILLMERE_WIN_PREFIX "
                        "(scripts/windows/build-deps.sh builds one).")
endif()
get_filename_component(QUILL_WIN_PREFIX "${QUILL_WIN_PREFIX}" ABSOLUTE)
# The checks CMake compiles in scratch projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILL_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILL_MINGW_TRIPLET} ${QUILL_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${QUILL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's tools run on the build machine: Debian's qt6-base-dev-tools, the same Qt version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# pkg-config reads the prefix's .pc files only, with the prefix they were unpacked to (they name
# the folder they were built for).
set(ENV{PKG_CONFIG_LIBDIR} "${QUILL_WIN_PREFIX}/lib/pkgconfig:/usr/${QUILL_MINGW_TRIPLET}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_ARGN --define-prefix CACHE STRING "")

# Programs built here run through Wine (ctest, try_run).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
