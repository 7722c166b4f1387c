# plenvix_install_program(target): installs an executable into bin/ and
# splits its debug information off at install time. The installed program
# keeps its symbol table (function names in crash call stacks) but not its
# DWARF sections; those go to lib/debug/<prefix>/bin/<name>.debug, where
# gdb looks for them when the prefix is /usr (elsewhere gdb's
# debug-file-directory points at <prefix>/lib/debug), and the program
# names that file in its .gnu_debuglink section. Without objcopy the
# program is installed as built.
include(GNUInstallDirs)

function(plenvix_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  install(CODE "
    set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(_program \"\$ENV{DESTDIR}\${_prefix}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    set(_debug_dir \"\$ENV{DESTDIR}\${_prefix}/${CMAKE_INSTALL_LIBDIR}/debug\${_prefix}/${CMAKE_INSTALL_BINDIR}\")
    set(_debug \"\${_debug_dir}/$<TARGET_FILE_NAME:${target}>.debug\")
    file(MAKE_DIRECTORY \"\${_debug_dir}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${_program}\" \"\${_debug}\"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"objcopy could not copy the debug information of \${_program}\")
    endif()
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"--add-gnu-debuglink=\${_debug}\" \"\${_program}\"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"objcopy could not strip \${_program}\")
    endif()
    file(CHMOD \"\${_debug}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_debug}\")
    message(STATUS \"Split debug information: \${_debug}\")
  ")
endfunction()
