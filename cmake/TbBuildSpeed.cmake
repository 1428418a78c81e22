# Settings that only make the build faster; what is built stays the same.

# Debug information names the folders as relative ones, so an object file
# compiled in one checkout is the same as in another, and ccache (with its
# base_dir at the source root, as scripts/test.sh sets it) serves a fresh
# clone in any folder from the same cache. Stack traces keep file and line.
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

# lld links the large test programs several times faster than GNU ld.
# Targets that choose their linker themselves (libflashkit) keep theirs.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TB_LINKER_HAS_LLD)
if(TB_LINKER_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
