# The settings panel library and the firmware library each have a class of
# their own named ControlMessages. On Linux a symbol that a shared library
# exports can take the place of another library's symbol of the same name,
# so the two must never meet in a dynamic symbol table under one name:
#   - libPanelkit exports its class in its namespace only (Panelkit::);
#   - libFlashkit exports no ControlMessages at all;
#   - ToneBench takes the panel library's class, by its namespaced name;
#   - no table of the three holds a ControlMessages outside a namespace.
foreach(var PROGRAM PANELKIT FLASHKIT)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "missing ${var}: ${${var}}")
  endif()
endforeach()

function(dynamic_symbols file out)
  execute_process(COMMAND nm -D "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

dynamic_symbols("${PROGRAM}" program)
if(PROGRAM_LIBRARY)
  # The program's own code in a library of its own (a test build's shared
  # internal libraries): both tables together are the program's.
  if(NOT EXISTS "${PROGRAM_LIBRARY}")
    message(FATAL_ERROR "missing PROGRAM_LIBRARY: ${PROGRAM_LIBRARY}")
  endif()
  dynamic_symbols("${PROGRAM_LIBRARY}" program_library)
  string(APPEND program "${program_library}")
endif()
dynamic_symbols("${PANELKIT}" panelkit)
dynamic_symbols("${FLASHKIT}" flashkit)

foreach(table program panelkit flashkit)
  # _ZN15ControlMessages...: the class in the global namespace.
  if(${table} MATCHES "_ZN[K]?15ControlMessages|_ZT[VIS]15ControlMessages")
    message(FATAL_ERROR "${table}: a ControlMessages outside a namespace is visible")
  endif()
endforeach()
if(flashkit MATCHES "ControlMessages")
  message(FATAL_ERROR "libFlashkit shows its ControlMessages")
endif()
foreach(required _ZN8Panelkit15ControlMessages11getInstanceEv _ZN8Panelkit15ControlMessages17sendRandomMessageEts)
  if(NOT panelkit MATCHES " T ${required}")
    message(FATAL_ERROR "libPanelkit does not export ${required}")
  endif()
  if(NOT program MATCHES " U ${required}")
    message(FATAL_ERROR "ToneBench does not take ${required} from libPanelkit")
  endif()
endforeach()
message(STATUS "ControlMessages: ToneBench binds libPanelkit's Panelkit::ControlMessages; libFlashkit keeps its own inside")
