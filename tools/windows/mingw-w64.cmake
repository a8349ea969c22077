# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (gcc 12, win32 threads).
#
#   prefix=$(tools/windows/build-deps.sh)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=tools/windows/mingw-w64.cmake \
#         -DVARNELLO_WIN_PREFIX="$prefix"
#
# pkg-config then sees only the libraries in that prefix, and ctest runs the
# cross-built tests under wine with the prefix's DLLs on the search path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNELLO_WIN_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNELLO_WIN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VARNELLO_WIN_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${VARNELLO_WIN_TRIPLE}-windres)

set(VARNELLO_WIN_PREFIX "" CACHE PATH "Prefix printed by tools/windows/build-deps.sh")
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNELLO_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNELLO_WIN_TRIPLE} ${VARNELLO_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The .pc files hold absolute paths into the prefix, so no sysroot is added,
# and the build machine's own .pc files must stay out of sight.
if(VARNELLO_WIN_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${VARNELLO_WIN_PREFIX}/lib/pkgconfig")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/${VARNELLO_WIN_TRIPLE}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Without these every program would need libgcc_s_seh-1.dll and libstdc++-6.dll beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Debian keeps wine64 out of PATH; /usr/bin/wine is a wrapper that ends up there.
find_program(VARNELLO_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(VARNELLO_WINE)
    if(VARNELLO_WIN_PREFIX)
        set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPATH=Z:${VARNELLO_WIN_PREFIX}/bin" ${VARNELLO_WINE})
    else()
        set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNELLO_WINE})
    endif()
endif()
