# The 32-bit Windows build, cross-compiled with Debian's MinGW-w64 (scripts/windows).
#
# The compilers are named in full: the plain i686-w64-mingw32-g++ is the win32 thread model,
# which has no std::thread and no std::mutex in GCC 12. Everything links statically, so that the
# program is one file: with the runtime's DLLs missing beside it, Windows (and Wine) refuses to
# start it without saying why.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The libraries built from Debian's sources (libjpeg-turbo, libpng, DevIL, GoogleTest) are
# installed here by scripts/windows; MinGW's own (zlib among them) lie under its prefix.
set(PICTRIM_WINDOWS_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-windows/sysroot")
set(CMAKE_FIND_ROOT_PATH "${PICTRIM_WINDOWS_SYSROOT}" /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A static library is found before an import library of the same name. FindZLIB looks for the
# import library first unless told (it would make the program need zlib1.dll beside it).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(ZLIB_USE_STATIC_LIBS ON)
# A build folder configured before that keeps the import library that it found then.
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE)
endif()

# Test programs run under Wine, in the prefix that scripts/windows makes for each run.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
