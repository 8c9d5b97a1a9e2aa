# lwIP's core (IPv4, IPv6, TCP, UDP; no sockets or netconn API) from Debian's source package, which
# scripts/install-deps extracts into a cache; built with burrowd's own settings.
enable_language(C)
velto_find_cached(_velto_lwip_cache lwip-2.1.3/src/core/tcp.c)
if(NOT _velto_lwip_cache)
  message(FATAL_ERROR "lwIP 2.1.3 source not found: run scripts/install-deps "
                      "(or set VELTO_CACHE_DIR to where it put lwip-2.1.3)")
endif()
set(LWIP_DIR "${_velto_lwip_cache}/lwip-2.1.3")

file(GLOB _velto_lwip_sources CONFIGURE_DEPENDS
  "${LWIP_DIR}/src/core/*.c" "${LWIP_DIR}/src/core/ipv4/*.c" "${LWIP_DIR}/src/core/ipv6/*.c")
add_library(burrowd_lwip STATIC ${_velto_lwip_sources})
target_include_directories(burrowd_lwip SYSTEM PUBLIC
  "${CMAKE_CURRENT_LIST_DIR}" "${LWIP_DIR}/src/include")
set_target_properties(burrowd_lwip PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
# Third-party code: its warnings are not ours to fix.
target_compile_options(burrowd_lwip PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)
