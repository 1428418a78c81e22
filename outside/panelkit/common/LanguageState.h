#pragma once

#include "outside/panelkit.h"

class QWidget;

namespace Panelkit {

// The library's language and the widgets that follow it. A widget that
// follows gets a QEvent::LanguageChange on every switch and re-reads the
// language then. GUI thread only.
class LanguageState
{
public:
    static Language current();
    static bool isEnglish() { return current() == English; }
    static void set(Language language);
    // The widget is forgotten by itself when it is destroyed.
    static void follow(QWidget* widget);
};

}  // namespace Panelkit
