# Start-up, single instance, shutdown, languages, window helper and main window.
tb_add_qt_test(NAME tst_startup_guard SOURCES tst_startup_guard.cpp LIBS tb_core)
tb_add_qt_test(NAME tst_startup_shutdown SOURCES tst_startup_shutdown.cpp LIBS tb_core)
tb_add_qt_test(NAME tst_quitsignalwatcher SOURCES tst_quitsignalwatcher.cpp LIBS tb_core)
tb_add_qt_test(NAME tst_startup_resize SOURCES tst_startup_resize.cpp LIBS tb_core)
tb_add_qt_test(NAME tst_startup_language SOURCES tst_startup_language.cpp LIBS tb_core tb_qml)
tb_add_qt_test(NAME tst_startup_mainqml SOURCES tst_startup_mainqml.cpp LIBS tb_app tb_core tb_qml)
set_property(TEST tst_startup_mainqml APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0")
tb_add_qt_test(NAME tst_startup_process SOURCES tst_startup_process.cpp TIMEOUT 300)
add_dependencies(tst_startup_process ToneBench)
tb_add_qt_test(NAME tst_startup_quit SOURCES tst_startup_quit.cpp ProgramRun.h LIBS tb_core TIMEOUT 300)
add_dependencies(tst_startup_quit ToneBench)
tb_add_qt_test(NAME tst_startup_users SOURCES tst_startup_users.cpp ProgramRun.h LIBS tb_core TIMEOUT 300)
add_dependencies(tst_startup_users ToneBench)
tb_add_qt_test(NAME tst_startup_together SOURCES tst_startup_together.cpp ProgramRun.h LIBS tb_core TIMEOUT 900)
add_dependencies(tst_startup_together ToneBench)
# These start whole programs that must answer each other within the guard's
# 300 ms: run them alone so a loaded machine does not turn a slow answer into a
# second first instance.
set_tests_properties(tst_startup_guard tst_startup_process tst_startup_quit tst_startup_users tst_startup_together
  PROPERTIES RUN_SERIAL TRUE)
tb_add_qt_test(NAME tst_trustedauthorities SOURCES tst_trustedauthorities.cpp LIBS tb_core tb_makerserver Qt6::Network)
