# velto_vpn.exe, the Windows runner (runner/win32), cross-built with mingw-w64 in its own build
# folder (runner-win32/ in this one) with its own toolchain file, as part of this build. Without
# the cross-compiler the target is left out; the runner's tests then skip, or fail under CI.
include(ExternalProject)

find_program(VELTO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VELTO_MINGW_CXX)
  message(WARNING "x86_64-w64-mingw32-g++-posix not found (run scripts/install-deps): velto_vpn.exe is not built")
  set(VELTO_WINDOWS_RUNNER_DIR "")
  return()
endif()

set(VELTO_WINDOWS_RUNNER_DIR "${CMAKE_BINARY_DIR}/runner-win32")
set(_velto_win32_args
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/runner/win32/mingw-w64-x86_64.cmake
  -DCMAKE_BUILD_TYPE=Release
  -DVELTO_REPO_DIR=${PROJECT_SOURCE_DIR}
  -DVELTO_WIN32_TEST_PARTS=${VELTO_BUILD_TESTS})
foreach(launcher CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
  if(${launcher})
    list(APPEND _velto_win32_args -D${launcher}=${${launcher}})
  endif()
endforeach()

ExternalProject_Add(velto_vpn_win32
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/runner/win32"
  BINARY_DIR "${VELTO_WINDOWS_RUNNER_DIR}"
  CMAKE_ARGS ${_velto_win32_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${VELTO_WINDOWS_RUNNER_DIR}/velto_vpn.exe")
