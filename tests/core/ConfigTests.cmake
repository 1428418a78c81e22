tb_add_qt_test(NAME tst_configmanager SOURCES tst_configmanager.cpp ConfigTestUtil.h LIBS tb_core)
