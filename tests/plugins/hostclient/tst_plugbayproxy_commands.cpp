#include "TestMain.h"
class TestPlugbayProxyCommands : public QObject { Q_OBJECT private slots: void none() {} };
TB_TEST_MAIN(TestPlugbayProxyCommands)
#include "tst_plugbayproxy_commands.moc"
