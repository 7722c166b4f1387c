# plenvix_module(NAME DIR DEPS...): a module loaded on first use
# (LazyModule), lib<NAME>.so, a Qt plugin built from the sources of DIR
# (a plugin/ folder, left out of its folder's library). A module holds only
# its own sources and links only Qt and the libraries of DEPS, never a
# project library: the project's code lives once, in the executable.
#
# It is written beside the application executable (which finds it there
# and depends on it, so building the application builds its modules) and
# installed into <libdir>/plenvix, where the installed application looks.
include(GNUInstallDirs)

function(plenvix_module name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  add_library(${name} MODULE ${_sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARGN})
  # No undefined symbol is left for the executable to give (the sanitizer
  # builds leave their run-time's symbols to the executable).
  if(NOT PLENVIX_SANITIZE AND NOT PLENVIX_TSAN AND NOT PLENVIX_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PLENVIX_MODULE_BUILD_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  plenvix_refresh_autogen(${name} "${_sources}")
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/plenvix)
  set_property(GLOBAL APPEND PROPERTY PLENVIX_MODULES ${name})
endfunction()
