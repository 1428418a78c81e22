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
  get_property(_targets GLOBAL PROPERTY TB_QML_CACHE_TARGETS)
  foreach(_target IN LISTS _targets)
    _tb_qml_cache_batches(${_target})
  endforeach()
  _tb_test_batches()
endfunction()

# tb_qml_cache_batches(target)
# With TB_UNITY_BUILD, the files qmlcachegen writes for TARGET's QML (its
# byte code as an array, behind Qt's private QML header) are compiled eight
# at a time as well: that header is most of each one's compile. They are
# included by their paths in the build folder, for the compiler cache.
function(tb_qml_cache_batches target)
  set_property(GLOBAL APPEND PROPERTY TB_QML_CACHE_TARGETS ${target})
endfunction()

function(_tb_qml_cache_batches target)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_members "")
  foreach(_src IN LISTS _sources)
    if(_src MATCHES "^${_binary_dir}/\\.rcc/qmlcache/.*\\.cpp$" AND NOT _src MATCHES "_qmlcache_loader\\.cpp$")
      list(APPEND _members "${_src}")
    endif()
  endforeach()
  _tb_compile_in_batches(${target} "${_binary_dir}" qmlcache ${_members})
endfunction()

# _tb_compile_in_batches(target base prefix sources...)
# Compiles SOURCES of TARGET eight at a time: each batch file, written in
# <target's build folder>/<target>_unity/<prefix>_<n>.cpp, includes its
# members by their paths relative to BASE (so that a clone in another folder
# is served from the compiler cache another one filled), and the members
# themselves are no longer compiled on their own. Eight sources a batch: a
# batch takes about as long as the largest test does, and a library of a
# dozen sources still keeps two cores busy. Fewer than two sources are left
# as they are: a batch of one saves nothing.
function(_tb_compile_in_batches target base prefix)
  set(_members ${ARGN})
  list(LENGTH _members _count)
  if(_count LESS 2)
    return()
  endif()
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_batches "")
  set(_content "")
  set(_position 0)
  foreach(_src IN LISTS _members)
    file(RELATIVE_PATH _rel "${base}" "${_src}")
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _position "${_position} + 1")
    math(EXPR _in_batch "${_position} % 8")
    if(_in_batch EQUAL 0 OR _position EQUAL _count)
      math(EXPR _index "(${_position} - 1) / 8")
      set(_file "${_binary_dir}/${target}_unity/${prefix}_${_index}.cpp")
      file(CONFIGURE OUTPUT "${_file}" CONTENT "${_content}" @ONLY)
      list(APPEND _batches "${_file}")
      set(_content "")
    endif()
  endforeach()
  set_source_files_properties(${_members} DIRECTORY "${_dir}" PROPERTIES HEADER_FILE_ONLY ON)
  # The batch files are not Qt sources: what moc makes of the members is
  # found through the members themselves.
  set_source_files_properties(${_batches} DIRECTORY "${_dir}" PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${_batches})
  target_include_directories(${target} PRIVATE "${base}")
endfunction()

function(_tb_unity_build_one target)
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
  _tb_compile_in_batches(${target} "${PROJECT_SOURCE_DIR}" unity ${_members})
endfunction()

# A macro's name, as a definition NAME or NAME=VALUE starts.
set(_TB_MACRO_NAME "[A-Za-z_][A-Za-z0-9_]*")

# With TB_UNITY_BUILD the tests too are compiled a batch at a time: most of
# a test's compile is the Qt code its source instantiates (QTest's
# comparisons, containers, signal spies), the same in every test, and a batch
# of eight compiles it once instead of eight times. Each test stays a program
# of its own, run as before: the batch's object is linked into each of its
# tests, whose main is that test's own function (TB_TEST_ENTRY in
# tests/support/TestMain.h, named tb_test_main_<test>), and only that test's
# object runs; the others' code lies unused beside it. Tests are batched with
# tests that compile alike: the same libraries, include folders and options,
# all threaded or none, one source of their own that ends in one of
# TestMain.h's main macros. A test's own definitions (the paths of the
# programs it starts, mostly) are defined in the batch file around its
# source alone, as the command line defines them without the batch. A test
# that differs otherwise is compiled alone, as it is without this. As in the
# libraries' batches, names local to a test source (anonymous namespaces,
# statics, file-scope using-directives) must not meet those of another test
# of its batch; the batch is written in the build folder as
# tests/batches/<first test>_batch.cpp.
function(_tb_test_batches)
  set(B_BATCH 8)
  get_property(_tests GLOBAL PROPERTY TB_TEST_TARGETS)
  list(SORT _tests)
  set(_keys "")
  foreach(_test IN LISTS _tests)
    get_target_property(_dir ${_test} SOURCE_DIR)
    get_target_property(_sources ${_test} SOURCES)
    set(_cpp "")
    set(_alone FALSE)
    foreach(_src IN LISTS _sources)
      if(_src MATCHES "\\.(cpp|cc|cxx|c)$" OR _src MATCHES "^\\$<")
        get_filename_component(_abs "${_src}" ABSOLUTE BASE_DIR "${_dir}")
        list(APPEND _cpp "${_abs}")
      endif()
    endforeach()
    list(LENGTH _cpp _count)
    if(NOT _count EQUAL 1 OR NOT _cpp MATCHES "^${PROJECT_SOURCE_DIR}/")
      continue()
    endif()
    foreach(_property GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_FLAGS
        SKIP_PRECOMPILE_HEADERS HEADER_FILE_ONLY)
      get_source_file_property(_value "${_cpp}" DIRECTORY "${_dir}" ${_property})
      if(_value)
        set(_alone TRUE)
      endif()
    endforeach()
    file(STRINGS "${_cpp}" _mains REGEX "^[ \t]*TB_TEST_(GUILESS_|GUI_)?MAIN\\(")
    list(LENGTH _mains _main_count)
    if(_alone OR NOT _main_count EQUAL 1)
      continue()
    endif()
    get_target_property(_on_its_own ${_test} TB_COMPILE_ALONE)
    if(_on_its_own)
      continue()
    endif()
    # Each definition a name, with a value or without: one the batch file
    # can write as a #define.
    get_target_property(_definitions ${_test} COMPILE_DEFINITIONS)
    if(NOT _definitions)
      set(_definitions "")
    endif()
    foreach(_definition IN LISTS _definitions)
      if(NOT _definition MATCHES "^${_TB_MACRO_NAME}(=.*)?$")
        set(_alone TRUE)
      endif()
    endforeach()
    if(_alone)
      continue()
    endif()
    set(_definitions_${_test} "${_definitions}")
    get_target_property(_threaded ${_test} TB_THREADED)
    set(_key "threaded=${_threaded}")
    foreach(_property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_FEATURES
        COMPILE_FLAGS PRECOMPILE_HEADERS_REUSE_FROM)
      if(_property STREQUAL "LINK_LIBRARIES")
        _tb_linked_closure(_value ${_test})
      else()
        get_target_property(_value ${_test} ${_property})
      endif()
      string(APPEND _key "|${_property}=${_value}")
    endforeach()
    string(MD5 _key "${_key}")
    if(NOT _key IN_LIST _keys)
      list(APPEND _keys ${_key})
      set(_members_${_key} "")
    endif()
    list(APPEND _members_${_key} ${_test})
    set(_source_${_test} "${_cpp}")
  endforeach()
  foreach(_key IN LISTS _keys)
    set(_group ${_members_${_key}})
    list(LENGTH _group _count)
    # As many batches as eight a batch needs, of sizes within one of each other.
    math(EXPR _batches "(${_count} + ${B_BATCH} - 1) / ${B_BATCH}")
    math(EXPR _last "${_batches} - 1")
    foreach(_index RANGE ${_last})
      math(EXPR _from "${_count} * ${_index} / ${_batches}")
      math(EXPR _to "${_count} * (${_index} + 1) / ${_batches}")
      math(EXPR _length "${_to} - ${_from}")
      list(SUBLIST _group ${_from} ${_length} _batch)
      list(LENGTH _batch _size)
      if(_size LESS 2)
        continue()
      endif()
      _tb_test_batch("${_batch}")
    endforeach()
  endforeach()
endfunction()

# The libraries TARGET links, with those they bring along, sorted: two tests
# that link the same this way see the same headers and definitions and can
# link each other's code (the tree's header names are unique, so the order of
# the include folders does not matter).
function(_tb_linked_closure out target)
  get_target_property(_queue ${target} LINK_LIBRARIES)
  set(_seen "")
  while(_queue)
    list(POP_FRONT _queue _item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
    if(_item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen "${_item}")
    if(TARGET "${_item}")
      get_target_property(_next "${_item}" INTERFACE_LINK_LIBRARIES)
      if(_next)
        list(APPEND _queue ${_next})
      endif()
    endif()
  endwhile()
  list(SORT _seen)
  set(${out} "${_seen}" PARENT_SCOPE)
endfunction()

# One batch of tests (_tb_test_batches), as an object library that each of
# them links.
function(_tb_test_batch tests)
  list(GET tests 0 _first)
  set(_name ${_first}_batch)
  set(_content "")
  set(_includes "${PROJECT_SOURCE_DIR}")
  set(_headers "")
  foreach(_test IN LISTS tests)
    set(_cpp "${_source_${_test}}")
    # The headers a test names among its sources, whose moc code its own
    # program carries: the batch's code needs all of them in each program.
    get_target_property(_sources ${_test} SOURCES)
    get_target_property(_dir ${_test} SOURCE_DIR)
    foreach(_src IN LISTS _sources)
      if(_src MATCHES "\\.(h|hpp|hxx)$")
        get_filename_component(_abs "${_src}" ABSOLUTE BASE_DIR "${_dir}")
        list(APPEND _headers "${_abs}")
      endif()
    endforeach()
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_cpp}")
    set(_defines "")
    set(_undefines "")
    foreach(_definition IN LISTS _definitions_${_test})
      string(REGEX MATCH "^${_TB_MACRO_NAME}" _macro "${_definition}")
      if(_definition STREQUAL _macro)
        string(APPEND _defines "#define ${_macro} 1\n")
      else()
        string(LENGTH "${_macro}=" _skip)
        string(SUBSTRING "${_definition}" ${_skip} -1 _value)
        string(APPEND _defines "#define ${_macro} ${_value}\n")
      endif()
      string(APPEND _undefines "#undef ${_macro}\n")
    endforeach()
    string(APPEND _content "${_defines}#define TB_TEST_ENTRY tb_test_main_${_test}\n#include \"${_rel}\"\n#undef TB_TEST_ENTRY\n${_undefines}")
    get_target_property(_dir ${_test} SOURCE_DIR)
    get_target_property(_binary_dir ${_test} BINARY_DIR)
    # Its moc file, which the source includes.
    list(APPEND _includes "${_binary_dir}/${_test}_autogen/include")
    set_source_files_properties("${_cpp}" DIRECTORY "${_dir}" PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  set(_file "${CMAKE_BINARY_DIR}/tests/batches/${_name}.cpp")
  # Generated, as the definitions may name the programs' paths.
  file(GENERATE OUTPUT "${_file}" CONTENT "${_content}")
  add_library(${_name} OBJECT "${_file}")
  set_target_properties(${_name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  foreach(_property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_FEATURES COMPILE_FLAGS)
    get_target_property(_value ${_first} ${_property})
    if(_value)
      set_property(TARGET ${_name} PROPERTY ${_property} "${_value}")
    endif()
  endforeach()
  get_target_property(_libraries ${_first} LINK_LIBRARIES)
  target_link_libraries(${_name} PRIVATE ${_libraries})
  target_include_directories(${_name} PRIVATE ${_includes})
  target_precompile_headers(${_name} REUSE_FROM tb_test_support)
  list(REMOVE_DUPLICATES _headers)
  foreach(_test IN LISTS tests)
    # The batch waits for each test's moc, and moc for what the test linked
    # before (Qt's default, which would also wait for the batch).
    get_target_property(_libraries ${_test} LINK_LIBRARIES)
    set(_depends "")
    foreach(_library IN LISTS _libraries)
      if(TARGET ${_library})
        get_target_property(_imported ${_library} IMPORTED)
        if(NOT _imported)
          list(APPEND _depends ${_library})
        endif()
      endif()
    endforeach()
    set_target_properties(${_test} PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF AUTOGEN_TARGET_DEPENDS "${_depends}")
    add_dependencies(${_name} ${_test}_autogen)
    target_sources(${_test} PRIVATE ${_headers})
    target_link_libraries(${_test} PRIVATE ${_name})
    target_link_options(${_test} PRIVATE "LINKER:--defsym=main=tb_test_main_${_test}")
  endforeach()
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
  set_property(GLOBAL APPEND PROPERTY TB_TEST_TARGETS ${T_NAME})
  set_property(TARGET ${T_NAME} PROPERTY TB_THREADED ${T_THREADED})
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
