# Where the debug tools find the archiver and the virtual driver's bundles;
# each can be replaced when ToneBench runs (DebugToolPaths.h).
set(TB_ARCHIVER "" CACHE STRING
    "Absolute path of the archiver that zips collected logs; empty: /usr/bin/ditto on macOS, the program folder's 'ditto' elsewhere")
set(TB_HAL_DRIVER_ROOT "/Library/Audio/Plug-Ins/HAL" CACHE STRING
    "Folder of the virtual audio driver's bundles, read for their versions")

set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/DebugToolPaths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TB_ARCHIVER="${TB_ARCHIVER}"
  TB_HAL_DRIVER_ROOT="${TB_HAL_DRIVER_ROOT}")
