# Install rules: where the programs and libraries go in an installed tree,
# and the run paths that let that tree work wherever it is put.
#
#   bin/                  the programs (QUORVANE_INSTALL_BINDIR)
#   lib/quorvane/         the libraries, private to these programs
#                         (QUORVANE_INSTALL_LIBDIR): a library's neighbours
#                         (syncMethod.ini beside the engine, the icons folder
#                         beside the plug-in) are looked for there
#
# The libraries have names of their own making (libplatform.so) and no
# interface for other software, so they stay out of the shared library
# folder. Run paths are relative ($ORIGIN), so the tree can be moved, unpacked
# from a package with dpkg -x, or installed under any prefix.

set(QUORVANE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where the programs are installed, relative to the prefix")
set(QUORVANE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quorvane CACHE STRING
    "Where the libraries are installed, relative to the prefix")

file(RELATIVE_PATH _quorvane_bin_to_lib /prefix/${QUORVANE_INSTALL_BINDIR}
     /prefix/${QUORVANE_INSTALL_LIBDIR})

# quorvane_install_programs(COMPONENT <component> <targets...>)
function(quorvane_install_programs)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  foreach(target ${ARG_UNPARSED_ARGUMENTS})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_quorvane_bin_to_lib}")
    install(TARGETS ${target} RUNTIME DESTINATION ${QUORVANE_INSTALL_BINDIR}
            COMPONENT ${ARG_COMPONENT})
  endforeach()
endfunction()

# quorvane_install_libraries(COMPONENT <component> <targets...>): shared
# libraries, which find each other in their own folder.
function(quorvane_install_libraries)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  foreach(target ${ARG_UNPARSED_ARGUMENTS})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${QUORVANE_INSTALL_LIBDIR}
            COMPONENT ${ARG_COMPONENT})
  endforeach()
endfunction()
