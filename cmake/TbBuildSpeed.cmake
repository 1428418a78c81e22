# Settings for faster builds and more compiler-cache hits. What the programs
# do stays the same, but not every byte of them: the debug information names
# source paths relative to the source root, and lld links in place of the
# system's default linker where it is installed.

# ccache, when the build runs through it (-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,
# as the scripts do), is told how to serve this tree whatever the machine's
# own configuration: paths under the source root are hashed as relative ones
# and the build folder (the compiler's working folder) not at all, so a clone
# in another folder, built inside itself (the scripts' build/<name>), is
# served from the cache the last one filled; and the tests' precompiled
# headers (tests/support/CMakeLists.txt), fresh files of the same build, are
# accepted. A build folder outside the source root keeps absolute paths to
# its own generated files, so it shares nothing with other clones' builds,
# only with itself. The debug information names the working folder too: the
# prefix map below makes that name relative only for a build folder inside
# the source root.
# Two more settings spare what ccache would otherwise do on every compile:
# the depend mode takes what a result depends on from the compiler's own
# dependency file, where the default runs the preprocessor first on a miss
# (seconds for each of this tree's Qt-heavy sources, in every build from
# scratch); and a precompiled header is stood for by the checksum file
# written beside it (tb_precompiled_header_checksum), where the default reads
# all of its 200 MB and more for each source that uses it, hit or miss.
# ccache's check of the headers' times stays on: the depend mode hashes the
# headers after the compile, so a header saved while a source that includes
# it compiles would otherwise file the object built from the old header
# under the new header's key. With the check, such a result is not stored.
foreach(_lang C CXX)
  if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(TB_CCACHE ON)
    set(CMAKE_${_lang}_COMPILER_LAUNCHER env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros
      CCACHE_DEPEND=1 CCACHE_PCH_EXTSUM=1
      ${CMAKE_${_lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# tb_precompiled_header_checksum(target)
# The target's precompiled header is written with the checksum of its
# content beside it (cmake/PchChecksum.sh), by the same build step, for
# ccache's CCACHE_PCH_EXTSUM above. Without ccache nothing changes.
function(tb_precompiled_header_checksum target)
  if(TB_CCACHE)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${PROJECT_SOURCE_DIR}/cmake/PchChecksum.sh ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# tb_resources_for_the_cache()
# What Qt's rcc writes differs between clones, and ccache, which hashes the
# sources it compiles, would serve no clone the resources another one
# compiled: a comment names each file by its absolute path, and the files'
# modification times are written in. With ccache, rcc runs behind
# cmake/Rcc.sh.in, which leaves both out. The resources then have no
# modification time, for which the QML engine's disk cache goes by the
# program file's instead. Without ccache nothing changes. Called once Qt is
# found.
function(tb_resources_for_the_cache)
  if(NOT TB_CCACHE OR NOT TARGET Qt6::rcc)
    return()
  endif()
  get_target_property(TB_QT_RCC Qt6::rcc LOCATION)
  set(_wrapper ${CMAKE_BINARY_DIR}/cmake/rcc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Rcc.sh.in ${_wrapper} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION ${_wrapper})
  get_target_property(_configs Qt6::rcc IMPORTED_CONFIGURATIONS)
  foreach(_config IN LISTS _configs)
    set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION_${_config} ${_wrapper})
  endforeach()
endfunction()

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
