# burrowd.exe, cross-built with mingw-w64 (burrowd/win32) in its own build folder (burrowd-win32/ in
# this one) with the Windows runner's toolchain file, as part of this build. Without the
# cross-compiler or the libraries scripts/install-deps cross-builds, it is left out; its tests then
# skip, or fail under CI.
include(ExternalProject)
include(cmake/CacheFolder.cmake)

set(VELTO_WINDOWS_BURROWD_DIR "")
find_program(VELTO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
velto_find_cached(_velto_burrowd_libraries mingw-w64-openssl-3.0.20-sodium-1.0.18-ldns-1.8.3/complete)
if(NOT VELTO_MINGW_CXX OR NOT _velto_burrowd_libraries)
  message(WARNING "x86_64-w64-mingw32-g++-posix or burrowd.exe's libraries not found (run scripts/install-deps): "
                  "burrowd.exe is not built")
  return()
endif()

set(VELTO_WINDOWS_BURROWD_DIR "${CMAKE_BINARY_DIR}/burrowd-win32")
set(_velto_burrowd_win32_args
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/runner/win32/mingw-w64-x86_64.cmake
  -DCMAKE_BUILD_TYPE=Release
  -DVELTO_REPO_DIR=${PROJECT_SOURCE_DIR})
if(VELTO_CACHE_DIR)
  list(APPEND _velto_burrowd_win32_args -DVELTO_CACHE_DIR=${VELTO_CACHE_DIR})
endif()
foreach(launcher CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
  if(${launcher})
    list(APPEND _velto_burrowd_win32_args -D${launcher}=${${launcher}})
  endif()
endforeach()

ExternalProject_Add(burrowd_win32
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/burrowd/win32"
  BINARY_DIR "${VELTO_WINDOWS_BURROWD_DIR}"
  CMAKE_ARGS ${_velto_burrowd_win32_args}
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target burrowd
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${VELTO_WINDOWS_BURROWD_DIR}/burrowd.exe")
