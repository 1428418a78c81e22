# Helpers shared by every folder of the tree.

# Adds every direct sub-folder of DIR that has a CMakeLists.txt. A build
# configures itself again when one comes or goes (CONFIGURE_DEPENDS), as it
# does when a CMakeLists changes, so that nobody has to configure by hand.
function(tb_add_subfolders dir)
  file(GLOB _lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(TRANSFORM _lists REPLACE "/CMakeLists.txt$" "" OUTPUT_VARIABLE _children)
  list(SORT _children)
  foreach(child IN LISTS _children)
    add_subdirectory(${dir}/${child})
  endforeach()
endfunction()

# tb_add_internal_library(name [sources...])
# A library of this tree that only its own programs and tests link (the
# program's subsystems, the platform layer and its simulation). Static by
# default, so each program carries what it uses. With TB_SHARED_INTERNAL_LIBS
# (the test command's sanitizer builds) each becomes a shared library: well
# over a hundred test programs then link a few objects each instead of a copy
# of the whole program, which is most of a warm build's time.
function(tb_add_internal_library name)
  if(TB_SHARED_INTERNAL_LIBS)
    add_library(${name} SHARED ${ARGN})
  else()
    add_library(${name} STATIC ${ARGN})
  endif()
  tb_unity_build(${name})
endfunction()

# tb_private_copy_visibility(target)
# A static library whose every user keeps a copy of its own (libPanelkit and
# libPlugbay among them) hides its symbols, so no copy binds to another's.
# Built as a shared library there is one copy for all, and it must show them.
function(tb_private_copy_visibility target)
  if(NOT TB_SHARED_INTERNAL_LIBS)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# tb_unity_build(target)
# With TB_UNITY_BUILD (the test command's builds), the target's C++ sources
# are compiled a batch at a time: one compiler run per batch parses the Qt
# headers and instantiates their templates once instead of once per file,
# which is most of a library's compile time. The batch files include the
# sources by their paths in the tree, not absolute ones, so that a clone in
# another folder is served from the compiler cache another one filled (CMake's
# own unity build writes absolute paths). A source with compile options or
# definitions of its own is compiled alone, as it is without this. Names
# local to a source (anonymous namespaces, statics) must differ within a
# target for this to build.
# Registered here, done once every folder has set its sources' properties
# (tb_unity_build_apply, from the top-level CMakeLists).
function(tb_unity_build target)
  set_property(GLOBAL APPEND PROPERTY TB_UNITY_TARGETS ${target})
endfunction()

function(tb_unity_build_apply)
  if(NOT TB_UNITY_BUILD)
    return()
  endif()
  get_property(_targets GLOBAL PROPERTY TB_UNITY_TARGETS)
  foreach(_target IN LISTS _targets)
    _tb_unity_build_one(${_target})
  endforeach()
endfunction()

# Eight sources a batch: a batch takes about as long as the largest test
# does, and a library of a dozen sources still keeps two cores busy.
function(_tb_unity_build_one target)
  set(U_BATCH 8)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_members "")
  foreach(_src IN LISTS _sources)
    if(NOT _src MATCHES "\\.cpp$" OR _src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(_abs "${_src}" ABSOLUTE BASE_DIR "${_dir}")
    get_source_file_property(_generated "${_abs}" DIRECTORY "${_dir}" GENERATED)
    get_source_file_property(_options "${_abs}" DIRECTORY "${_dir}" COMPILE_OPTIONS)
    get_source_file_property(_definitions "${_abs}" DIRECTORY "${_dir}" COMPILE_DEFINITIONS)
    if(_generated OR _options OR _definitions OR NOT _abs MATCHES "^${PROJECT_SOURCE_DIR}/")
      continue()
    endif()
    list(APPEND _members "${_abs}")
  endforeach()
  list(LENGTH _members _count)
  if(_count LESS 2)
    return()
  endif()
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_folder "${_binary_dir}/${target}_unity")
  set(_batches "")
  set(_content "")
  set(_position 0)
  foreach(_abs IN LISTS _members)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_abs}")
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _position "${_position} + 1")
    math(EXPR _in_batch "${_position} % ${U_BATCH}")
    if(_in_batch EQUAL 0 OR _position EQUAL _count)
      math(EXPR _index "(${_position} - 1) / ${U_BATCH}")
      file(CONFIGURE OUTPUT "${_folder}/unity_${_index}.cpp" CONTENT "${_content}" @ONLY)
      list(APPEND _batches "${_folder}/unity_${_index}.cpp")
      set(_content "")
    endif()
  endforeach()
  set_source_files_properties(${_members} DIRECTORY "${_dir}" PROPERTIES HEADER_FILE_ONLY ON)
  # The batch files are not Qt sources: what moc makes of the members is
  # found through the members themselves.
  set_source_files_properties(${_batches} DIRECTORY "${_dir}" PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${_batches})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# A library of the ToneBench program (app/<area>/). The program links every
# library registered here, so a new subsystem needs no edit elsewhere.
function(tb_register_app_library target)
  set_property(GLOBAL APPEND PROPERTY TB_APP_LIBRARIES ${target})
endfunction()

# tb_add_qt_test(NAME name SOURCES a.cpp ... LIBS lib ... [THREADED] [XVFB] [LABELS l ...])
# A Qt Test executable registered with CTest. THREADED tests also run in the
# ThreadSanitizer pass (ctest -L threaded). XVFB tests run on a private X
# server with the xcb platform (tests/support/run-with-xvfb.sh) instead of
# the offscreen one: for native child windows and their placement.
function(tb_add_qt_test)
  cmake_parse_arguments(T "THREADED;XVFB" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tb_test_support Qt6::Test ${T_LIBS})
  # The test main's Qt headers come precompiled (tests/support/CMakeLists.txt);
  # moc's file, mostly empty in a test, would only pay for loading them.
  target_precompile_headers(${T_NAME} REUSE_FROM tb_test_support)
  # moc would parse that header and everything it includes once more for
  # each test, only to find nothing to do: seconds a test, warm or not.
  get_target_property(_pch_dir tb_test_support BINARY_DIR)
  set_source_files_properties(${_pch_dir}/CMakeFiles/tb_test_support.dir/cmake_pch.hxx PROPERTIES SKIP_AUTOGEN ON)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(T_XVFB)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-with-xvfb.sh $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set(_labels ${T_LABELS})
  if(T_THREADED)
    list(APPEND _labels threaded)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # ignore_noninstrumented_modules=1: memory calls made inside Qt's own
  # (uninstrumented) libraries are not checked, since the locks that order them
  # are invisible to ThreadSanitizer; QNetworkAccessManager's HTTP thread
  # otherwise reports its every hand-over. Our own code stays checked.
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${_labels}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_TO_CONSOLE=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(T_XVFB)
    # On X11 the GL driver is loaded and unloaded again by Mesa; what it leaks
    # is only recognised by its library name on a full stack.
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0")
  endif()
endfunction()

# tb_build_path(out path)
# PATH, a file or folder of the build or the source tree (generator
# expressions allowed), as a C++ expression of type const char*: the path
# relative to the build folder, made absolute when the program runs
# (BuildFolder::path, platform/buildfolder/BuildFolder.h). For a compile
# definition: an absolute path compiled in would differ between clones, and a
# fresh clone could then not be served from the compiler cache another one
# filled (ccache makes paths relative only where they stand as arguments of
# their own, never inside a definition's text). The source needs
# BuildFolder.h and the target tbbuildfolder.
function(tb_build_path out path)
  set(${out} "BuildFolder::path(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")" PARENT_SCOPE)
endfunction()

# tb_build_paths(target NAME path [NAME path ...])
# Files and folders of the build or the source tree for a test's, demo's or
# benchmark's code: each NAME stands for the absolute path as a const char*
# (tb_build_path). Tests have BuildFolder.h through TestMain.h; other sources
# include it.
function(tb_build_paths target)
  target_link_libraries(${target} PRIVATE tbbuildfolder)
  set(_pairs ${ARGN})
  while(_pairs)
    list(POP_FRONT _pairs _name _path)
    tb_build_path(_expression "${_path}")
    target_compile_definitions(${target} PRIVATE "${_name}=${_expression}")
  endwhile()
endfunction()

# tb_add_benchmark(NAME name SOURCES ... LIBS ...)
# A Google Benchmark program; its main() reads its command line with
# bench/support/BenchmarkOptions.h (the library tbbenchoptions of bench/).
function(tb_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE tbbenchoptions ${B_LIBS})
endfunction()

# tb_autogen_follow_sources()
# Globbed targets gain and lose files without any edit to a CMakeLists, and
# Qt's AUTOMOC does not notice: its step reruns only when a file it saw last
# time changes, so a new Q_OBJECT class links without its moc code on an
# incremental build. For every AUTOMOC target of the tree, when its file list
# differs from the last configure, the step's stamp is removed so the next
# build runs it again. Called once, at the end of the top-level CMakeLists.
function(tb_autogen_follow_sources)
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      get_target_property(_automoc ${_t} AUTOMOC)
      if(NOT _automoc)
        continue()
      endif()
      get_target_property(_sources ${_t} SOURCES)
      get_target_property(_bin ${_t} BINARY_DIR)
      set(_stamp ${_bin}/CMakeFiles/${_t}_sources.txt)
      string(REPLACE ";" "\n" _list "${_sources}")
      set(_old "")
      if(EXISTS ${_stamp})
        file(READ ${_stamp} _old)
      endif()
      if(NOT _old STREQUAL "${_list}\n")
        file(WRITE ${_stamp} "${_list}\n")
        file(REMOVE ${_bin}/${_t}_autogen/timestamp)
      endif()
    endforeach()
  endwhile()
endfunction()
