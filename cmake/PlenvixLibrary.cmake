# plenvix_library(NAME DIR DEPS...): a static library plenvix_NAME from every
# source below DIR but those of plugin/ folders (files are picked up when
# added; no list to keep).
# A folder with no source yet becomes an interface library that only passes
# its dependencies on, so later folders can link it already.
# Ninja's moc step of an existing build folder does not notice that a file
# was added to the target, and keeps its old list of moc outputs. When the
# file list changes, drop the step's time stamp so that moc runs again.
function(plenvix_refresh_autogen target sources)
  string(SHA1 _hash "${sources}")
  if(NOT "${_hash}" STREQUAL "${PLENVIX_SOURCES_HASH_${target}}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(PLENVIX_SOURCES_HASH_${target} "${_hash}" CACHE INTERNAL "")
  endif()
endfunction()

function(plenvix_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
  # A plugin/ folder holds a module loaded on first use (plenvix_module):
  # its sources are not part of the library.
  list(FILTER _sources EXCLUDE REGEX "/plugin/")
  set(_cpp ${_sources})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(plenvix_${name} STATIC ${_sources})
    target_include_directories(plenvix_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(plenvix_${name} PUBLIC ${ARGN})
    target_compile_definitions(plenvix_${name} PUBLIC PLENVIX_VERSION="${PLENVIX_VERSION}")
    plenvix_refresh_autogen(plenvix_${name} "${_sources}")
    plenvix_precompile(plenvix_${name} qt)
  else()
    add_library(plenvix_${name} INTERFACE)
    target_include_directories(plenvix_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(plenvix_${name} INTERFACE ${ARGN})
    target_compile_definitions(plenvix_${name} INTERFACE PLENVIX_VERSION="${PLENVIX_VERSION}")
  endif()
endfunction()
