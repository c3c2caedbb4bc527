# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), everything linked
# statically, so that a built .exe runs on its own: no libstdc++, libgcc or winpthread DLLs to ship.
#
#   cmake -S . -B build-windows/terv -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#         -DTERV_WINDOWS_PREFIX=<folder with the Windows builds of the libraries> \
#         -DTERV_WINEPREFIX=<Wine prefix the tests run in>
#
# scripts/test-windows does all of this, the libraries included.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERV_MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix variants: std::thread, std::mutex and friends need the posix thread model.
set(CMAKE_C_COMPILER ${TERV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TERV_MINGW_TRIPLET}-windres)

# try_compile projects read this file again without the cache; hand the two folders on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERV_WINDOWS_PREFIX TERV_WINEPREFIX)

set(TERV_WINDOWS_PREFIX "" CACHE PATH "Folder holding the Windows builds of SQLite, expat, libzip, libxlsxwriter and GoogleTest")

set(CMAKE_FIND_ROOT_PATH /usr/${TERV_MINGW_TRIPLET})
if(TERV_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TERV_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${TERV_WINDOWS_PREFIX})
endif()
# Headers and libraries only from the Windows side, build tools only from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static archives only (set where CMake's platform settings cannot undo it).
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# pkg-config must see the Windows .pc files and never the host's; --static brings in the
# libraries a static archive depends on (zlib and bcrypt behind libzip, zlib behind libxlsxwriter).
set(ENV{PKG_CONFIG_LIBDIR} "${TERV_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${TERV_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# Tests run under Wine. The Russian locale matters: it gives the ANSI code page 1251 and the
# regional settings the program is used with, and without a UTF-8 locale Wine cannot reach
# files whose names are not ASCII.
find_program(TERV_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT TERV_WINE)
  find_program(TERV_WINE NAMES wine64 wine)
endif()
if(TERV_WINE)
  set(TERV_WINEPREFIX "" CACHE PATH "Wine prefix the tests run in (empty: Wine's default)")
  set(terv_wine_env WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
  if(TERV_WINEPREFIX)
    list(APPEND terv_wine_env WINEPREFIX=${TERV_WINEPREFIX})
  endif()
  # Debian's Wine has no preloader to keep the addresses Windows programs expect free, so with
  # address randomisation a program now and then finds the fixed address of the shared user
  # data taken and dies at start ("failed to map the shared user data: c0000018", silent under
  # WINEDEBUG=-all). Without randomisation the layout is the same every time; Wine's own child
  # processes (cmd, terv-check.exe started by a test) inherit the setting.
  find_program(TERV_SETARCH setarch REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${terv_wine_env} ${TERV_SETARCH} -R ${TERV_WINE})
endif()
