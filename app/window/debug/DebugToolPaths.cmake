# Where the debug tools find the archiver; it can be replaced when ToneBench
# runs (DebugToolPaths.h). The virtual driver's bundles lie under the machine's
# root folder (TB_SYSTEM_ROOT, app/core/SystemFolders.h).
set(TB_ARCHIVER "" CACHE STRING
    "Absolute path of the archiver that zips collected logs; empty: /usr/bin/ditto on macOS, the program folder's 'ditto' elsewhere")

set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/DebugToolPaths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TB_ARCHIVER="${TB_ARCHIVER}")
