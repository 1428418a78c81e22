// The settings panel's reading of device replies: the PC and OTG firmware
// versions, taken from every report libPortwire delivers.
#include "FuzzSupport.h"

#include "outside/panelkit.h"
#include "portwire/KelvoHIDManager.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tbfuzz::init(tbfuzz::App::Widgets);
    static Panelkit::MainParameterSettingWidget* const panel = new Panelkit::MainParameterSettingWidget;
    Q_UNUSED(panel);
    // As the receive thread hands a report on; the panel takes it queued.
    emit Portwire::KelvoHIDManager::instance()->blockReceiveData(tbfuzz::bytes(data, size));
    QCoreApplication::sendPostedEvents();
    return 0;
}
