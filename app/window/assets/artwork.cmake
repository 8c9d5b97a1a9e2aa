# The fonts and flag pictures that scripts/install-deps fetches from npm into its cache, built
# into the library's resources (:/velto/fonts/, :/velto/flags/<code>.png). Without them the app
# still builds and runs, with the system's fonts and emoji flags.
velto_find_cached(_velto_artwork_cache artwork-2/complete)
if(NOT _velto_artwork_cache)
  message(WARNING "Fonts and flags not found (run scripts/install-deps): the app uses the system's fonts and emoji flags")
  return()
endif()
set(VELTO_ARTWORK_DIR "${_velto_artwork_cache}/artwork-2")

file(GLOB _velto_fonts "${VELTO_ARTWORK_DIR}/fonts/*.ttf")
file(GLOB _velto_flags "${VELTO_ARTWORK_DIR}/flags/*.png")
foreach(file IN LISTS _velto_fonts _velto_flags)
  get_filename_component(_name "${file}" NAME)
  get_filename_component(_folder "${file}" DIRECTORY)
  get_filename_component(_folder "${_folder}" NAME)
  set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "${_folder}/${_name}")
endforeach()
# The fonts stay uncompressed: Qt reads them where the library maps them, without a copy.
qt_add_resources(app velto_fonts PREFIX /velto FILES ${_velto_fonts} OPTIONS -no-compress)
qt_add_resources(app velto_flags PREFIX /velto FILES ${_velto_flags})
