include_guard(GLOBAL)
# What scripts/install-deps puts in its cache folder (lwIP's source, the window's fonts and
# flags) is looked for where it may have put it: VELTO_CACHE_DIR (CMake or environment),
# the user's cache folder, then /var/cache/velto.
# velto_find_cached(<out> <marker>): the first of those holding the file <marker>, or "".
function(velto_find_cached out marker)
  set(candidates "${VELTO_CACHE_DIR}" "$ENV{VELTO_CACHE_DIR}")
  if(DEFINED ENV{XDG_CACHE_HOME})
    list(APPEND candidates "$ENV{XDG_CACHE_HOME}/velto")
  elseif(DEFINED ENV{HOME})
    list(APPEND candidates "$ENV{HOME}/.cache/velto")
  endif()
  list(APPEND candidates /var/cache/velto)
  foreach(dir IN LISTS candidates)
    if(dir AND EXISTS "${dir}/${marker}")
      set(${out} "${dir}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
