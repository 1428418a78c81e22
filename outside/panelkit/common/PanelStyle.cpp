/*
 * Gives the library's widgets their dark look by a style sheet and a matching palette. apply()
 * puts both on a top-level widget, and child widgets take the sheet from there. Rules pick labels,
 * frames and buttons by object name or by the dynamic properties role, state and updateAvailable,
 * so code that changes such a property later must call refresh() on that widget afterwards.
 */
#include "common/PanelStyle.h"

#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace Panelkit {

QString PanelStyle::styleSheet()
{
    // The colours repeat those of PanelStyle.h as text, for example #5C78FF for accent(), so a
    // change there must be made here too. Where two rules weigh the same the later one wins: a
    // checked button stays red under the mouse because :checked follows :hover. The slider
    // handle's margin of -5px lets it reach past the 4px groove on both sides, 14px in all.
    return QStringLiteral(R"(
QWidget { color: #E8E8EE; font-size: 12px; }
QWidget#panelkitRoot, QDialog { background: #1B1C22; }
QLabel[role="title"] { font-size: 15px; font-weight: 600; }
QLabel[role="section"] { color: #9A9BA8; font-size: 11px; font-weight: 600; padding-top: 6px; }
QLabel[role="caption"] { color: #9A9BA8; }
QLabel[role="value"] { color: #E8E8EE; }
QLabel[state="on"] { color: #3CCB7F; }
QLabel[state="off"] { color: #9A9BA8; }
QLabel[state="busy"] { color: #FFAE43; }
QLabel[state="active"] { color: #F0506E; font-weight: 600; }
QFrame[role="card"] { background: #26272F; border: 1px solid #34353F; border-radius: 6px; }
QComboBox { background: #30313C; border: 1px solid #3A3B47; border-radius: 4px; padding: 3px 8px; min-height: 20px; }
QComboBox:disabled { color: #6A6B78; }
QComboBox QAbstractItemView { background: #26272F; selection-background-color: #5C78FF; border: 1px solid #3A3B47; }
QCheckBox { spacing: 8px; }
QCheckBox::indicator { width: 14px; height: 14px; border-radius: 3px; border: 1px solid #5A5B68; background: #30313C; }
QCheckBox::indicator:checked { background: #5C78FF; border-color: #5C78FF; }
QCheckBox:disabled { color: #6A6B78; }
QPushButton, QToolButton { background: #30313C; border: 1px solid #3A3B47; border-radius: 4px; padding: 3px 10px; }
QPushButton:hover, QToolButton:hover { background: #3A3B48; }
QPushButton:checked { background: #F0506E; border-color: #F0506E; color: #FFFFFF; }
QPushButton:disabled, QToolButton:disabled { color: #6A6B78; }
QPushButton[updateAvailable="true"] { color: #2FD4B3; border-color: #2FD4B3; font-weight: 600; }
QToolButton#closeButton { border: none; background: transparent; font-size: 16px; padding: 0 4px; }
QToolButton#closeButton:hover { color: #FFFFFF; background: #3A3B48; }
QSlider::groove:horizontal { height: 4px; background: #3A3B47; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #5C78FF; border-radius: 2px; }
QSlider::handle:horizontal { width: 12px; margin: -5px 0; border-radius: 6px; background: #E8E8EE; }
QSlider:disabled::sub-page:horizontal { background: #4A4B58; }
QLabel#maskOverlay { background: rgba(16, 17, 22, 215); color: #9A9BA8; font-size: 14px; }
)");
}

void PanelStyle::apply(QWidget* widget)
{
    // Starts from the widget's own palette, so roles not set below keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, text());
    palette.setColor(QPalette::Base, surface());
    palette.setColor(QPalette::Text, text());
    palette.setColor(QPalette::Button, surface());
    palette.setColor(QPalette::ButtonText, text());
    palette.setColor(QPalette::Highlight, accent());
    widget->setPalette(palette);
    // Without this a plain child widget would not paint the Window colour itself.
    widget->setAutoFillBackground(true);
    widget->setStyleSheet(styleSheet());
}

void PanelStyle::refresh(QWidget* widget)
{
    // Qt does not match property selectors again when a property changes. Taking the style off and
    // putting it on again makes it do so.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace Panelkit
