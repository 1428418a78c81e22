# Settings that only make the build faster; what is built stays the same.

# ccache, when the build runs through it (-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,
# as the scripts do), is told how to serve this tree whatever the machine's
# own configuration: paths under the source root are hashed as relative ones
# and the build folder not at all (the debug information maps it away,
# below), so a clone in another folder is served from the cache the last one
# filled; and the tests' precompiled headers (tests/support/CMakeLists.txt),
# fresh files of the same build, are accepted.
foreach(_lang C CXX)
  if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${_lang}_COMPILER_LAUNCHER env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_${_lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# Debug information names the folders as relative ones, so an object file
# compiled in one checkout is the same as in another. Stack traces keep file
# and line.
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

# lld links the large test programs several times faster than GNU ld.
# Targets that choose their linker themselves (libflashkit) keep theirs.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TB_LINKER_HAS_LLD)
if(TB_LINKER_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
