# lwIP's core (IPv4, IPv6, TCP, UDP; no sockets or netconn API) from Debian's source package, which
# scripts/install-deps extracts into a cache; built with burrowd's own settings.
enable_language(C)
set(_velto_lwip_candidates "$ENV{VELTO_CACHE_DIR}")
if(DEFINED ENV{XDG_CACHE_HOME})
  list(APPEND _velto_lwip_candidates "$ENV{XDG_CACHE_HOME}/velto")
elseif(DEFINED ENV{HOME})
  list(APPEND _velto_lwip_candidates "$ENV{HOME}/.cache/velto")
endif()
list(APPEND _velto_lwip_candidates /var/cache/velto)
if(NOT VELTO_CACHE_DIR)
  foreach(dir IN LISTS _velto_lwip_candidates)
    if(dir AND EXISTS "${dir}/lwip-2.1.3/src/core/tcp.c")
      set(VELTO_CACHE_DIR "${dir}" CACHE PATH "Cache that scripts/install-deps fills (lwIP source)")
      break()
    endif()
  endforeach()
endif()
set(LWIP_DIR "${VELTO_CACHE_DIR}/lwip-2.1.3")
if(NOT EXISTS "${LWIP_DIR}/src/core/tcp.c")
  message(FATAL_ERROR "lwIP 2.1.3 source not found in ${_velto_lwip_candidates}: run scripts/install-deps "
                      "(or set VELTO_CACHE_DIR to where it put lwip-2.1.3)")
endif()

file(GLOB _velto_lwip_sources CONFIGURE_DEPENDS
  "${LWIP_DIR}/src/core/*.c" "${LWIP_DIR}/src/core/ipv4/*.c" "${LWIP_DIR}/src/core/ipv6/*.c")
add_library(burrowd_lwip STATIC ${_velto_lwip_sources})
target_include_directories(burrowd_lwip SYSTEM PUBLIC
  "${CMAKE_CURRENT_LIST_DIR}" "${LWIP_DIR}/src/include")
set_target_properties(burrowd_lwip PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
# Third-party code: its warnings are not ours to fix.
target_compile_options(burrowd_lwip PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)
