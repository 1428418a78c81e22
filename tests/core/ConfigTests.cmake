tb_add_qt_test(NAME tst_configmanager SOURCES tst_configmanager.cpp ConfigTestUtil.h LIBS tb_core)
tb_add_qt_test(NAME tst_logfile SOURCES tst_logfile.cpp StderrCapture.h LIBS tb_core THREADED)
tb_add_qt_test(NAME tst_loghandler SOURCES tst_loghandler.cpp StderrCapture.h LIBS tb_core THREADED)
tb_add_qt_test(NAME tst_systemdiagnostics SOURCES tst_systemdiagnostics.cpp LIBS tb_core)
