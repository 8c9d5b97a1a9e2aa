# lwIP's core (IPv4, IPv6, TCP, UDP; no sockets or netconn API) from Debian's source package, which
# scripts/install-deps extracts into a cache; built with burrowd's own settings and with our patches
# (patches/*.patch, applied in name order to a copy in the build tree, never to the cache).
enable_language(C)
velto_find_cached(_velto_lwip_cache lwip-2.1.3/src/core/tcp.c)
if(NOT _velto_lwip_cache)
  message(FATAL_ERROR "lwIP 2.1.3 source not found: run scripts/install-deps "
                      "(or set VELTO_CACHE_DIR to where it put lwip-2.1.3)")
endif()
set(_velto_lwip_pristine "${_velto_lwip_cache}/lwip-2.1.3")

file(GLOB _velto_lwip_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
list(SORT _velto_lwip_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_velto_lwip_patches})
set(_velto_lwip_stamp_text "${_velto_lwip_pristine}\n")
foreach(patch IN LISTS _velto_lwip_patches)
  file(SHA256 "${patch}" hash)
  string(APPEND _velto_lwip_stamp_text "${patch} ${hash}\n")
endforeach()
set(LWIP_DIR "${CMAKE_BINARY_DIR}/lwip-2.1.3-patched")
set(_velto_lwip_stamp "${LWIP_DIR}/applied-patches")
if(EXISTS "${_velto_lwip_stamp}")
  file(READ "${_velto_lwip_stamp}" _velto_lwip_applied)
else()
  set(_velto_lwip_applied "")
endif()
if(NOT _velto_lwip_applied STREQUAL _velto_lwip_stamp_text)
  find_program(VELTO_PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE "${LWIP_DIR}")
  file(COPY "${_velto_lwip_pristine}/src" DESTINATION "${LWIP_DIR}")
  foreach(patch IN LISTS _velto_lwip_patches)
    execute_process(COMMAND "${VELTO_PATCH_PROGRAM}" -p1 --batch --forward --silent -d "${LWIP_DIR}" -i "${patch}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      file(REMOVE_RECURSE "${LWIP_DIR}")
      message(FATAL_ERROR "lwIP patch ${patch} does not apply:\n${output}")
    endif()
  endforeach()
  # The copy keeps the cache's timestamps, older than objects built from another set of patches.
  file(GLOB_RECURSE _velto_lwip_copied "${LWIP_DIR}/src/*")
  file(TOUCH_NOCREATE ${_velto_lwip_copied})
  # Written last, so a copy cut short is made again.
  file(WRITE "${_velto_lwip_stamp}" "${_velto_lwip_stamp_text}")
endif()

file(GLOB _velto_lwip_sources CONFIGURE_DEPENDS
  "${LWIP_DIR}/src/core/*.c" "${LWIP_DIR}/src/core/ipv4/*.c" "${LWIP_DIR}/src/core/ipv6/*.c")
add_library(burrowd_lwip STATIC ${_velto_lwip_sources})
target_include_directories(burrowd_lwip SYSTEM PUBLIC
  "${CMAKE_CURRENT_LIST_DIR}" "${LWIP_DIR}/src/include")
set_target_properties(burrowd_lwip PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
# Third-party code: its warnings are not ours to fix.
target_compile_options(burrowd_lwip PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)
# Its asserts print __FILE__: the copy's path in the build folder must not travel into the package.
if(NOT MSVC)
  target_compile_options(burrowd_lwip PRIVATE "-fmacro-prefix-map=${LWIP_DIR}/=lwip/")
endif()

# Our index of lwIP's connections (patches/0003), in C++ and with our warnings.
add_library(burrowd_tcp_index STATIC "${CMAKE_CURRENT_LIST_DIR}/tcp_index.cpp")
target_include_directories(burrowd_tcp_index SYSTEM PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${LWIP_DIR}/src/include")
set_target_properties(burrowd_tcp_index PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(burrowd_lwip PUBLIC burrowd_tcp_index)
