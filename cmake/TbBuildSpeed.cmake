# Settings for faster builds and more compiler-cache hits. What the programs
# do stays the same, but not every byte of them: the debug information names
# source paths relative to the source root, and lld links in place of the
# system's default linker where it is installed.

# ccache, when the build runs through it (-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,
# as the scripts do), is told how to serve this tree whatever the machine's
# own configuration: paths under the source root are hashed as relative ones
# and the build folder (the compiler's working folder) not at all, so a clone
# in another folder is served from the cache the last one filled; and the
# tests' precompiled headers (tests/support/CMakeLists.txt), fresh files of
# the same build, are accepted. The debug information names the working
# folder too: the prefix map below makes that name relative only for a build
# folder inside the source root (the scripts' build/<name>). Objects served
# to a build folder elsewhere may name another build's folder in it.
foreach(_lang C CXX)
  if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${_lang}_COMPILER_LAUNCHER env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_${_lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# Debug information names every path under the source root (build folders
# inside it included) relative to that root, so an object file compiled in
# one checkout is the same as in another. Stack traces keep file and line; a
# debugger looks the sources up from the source root (or is told where, e.g.
# gdb's "directory").
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

# lld, when the compiler can use it, links every target in place of GNU ld:
# the large test programs several times faster. Targets that choose their
# linker themselves (libflashkit: gold) keep theirs.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TB_LINKER_HAS_LLD)
if(TB_LINKER_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
