#include "common/LanguageState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace Panelkit {

namespace {

// Chinese until the host says otherwise: the host sets the language before it
// creates the sound pad, but the settings panel may come first.
Language s_language = Chinese;

// The widgets still alive that follow the language.
std::vector<QPointer<QWidget>>& followers()
{
    static std::vector<QPointer<QWidget>> widgets;
    widgets.erase(std::remove_if(widgets.begin(), widgets.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
                  widgets.end());
    return widgets;
}

}  // namespace

Language LanguageState::current()
{
    return s_language;
}

void LanguageState::set(Language language)
{
    s_language = language == English ? English : Chinese;
    // A copy: a widget's handler may create or destroy other followers.
    const auto current = followers();
    for (const QPointer<QWidget>& w : current) {
        if (!w)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}

void LanguageState::follow(QWidget* widget)
{
    followers().emplace_back(widget);
}

void setLanguage(Language language)
{
    LanguageState::set(language);
}

Language getCurrentLanguage()
{
    return LanguageState::current();
}

}  // namespace Panelkit
