/*
 * Draws one pad of a sound pad as a custom button with a small settings button in its corner.
 * Setters store the state, clip name, progress and failure reason and ask for a repaint;
 * paintEvent() then derives colours and texts from those members. The tooltip is not painted, so
 * whatever changes its content must also call updateToolTip().
 */
#include "soundpad/PadButton.h"

#include "common/LanguageState.h"
#include "common/PanelStyle.h"
#include "common/PanelTexts.h"

#include "AudioFileOutcomeText.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace Panelkit {

PadButton::PadButton(int index, QWidget* parent)
    : QAbstractButton(parent)
    , m_index(index)
    , m_settings(new QToolButton(this))
{
    // Object names use the index as it is, while the painted number is one higher: "pad0" shows 1.
    setObjectName(QStringLiteral("pad%1").arg(index));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
    m_settings->setObjectName(QStringLiteral("padSettings%1").arg(index));
    m_settings->setText(QStringLiteral("…"));
    m_settings->setAutoRaise(true);
    m_settings->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0 4px; }"
                                             "QToolButton:hover { background: rgba(255,255,255,30); }"));
    retranslate();
}

// Fixed words that do not change with the language, unlike statusText().
QString PadButton::stateName() const
{
    switch (m_state) {
    case State::Empty:
        return QStringLiteral("empty");
    case State::Decoding:
        return QStringLiteral("decoding");
    case State::Ready:
        return QStringLiteral("ready");
    case State::Playing:
        return QStringLiteral("playing");
    case State::Paused:
        return QStringLiteral("paused");
    case State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

void PadButton::setState(State state)
{
    m_state = state;
    updateToolTip();
    update();
}

// Stores only the reason and leaves the state alone; it becomes visible while the state is Failed.
// Both setters refresh the tooltip, so they may be called in either order.
void PadButton::setFailure(AudioFileDecoder::Outcome outcome)
{
    m_failure = outcome;
    updateToolTip();
    update();
}

// Looked up anew on each call, so a repaint after a language change shows the new language. For a
// failed clip the text comes from the stored outcome.
QString PadButton::statusText() const
{
    switch (m_state) {
    case State::Empty:
        return PanelTexts::text(PanelTexts::PadEmpty);
    case State::Decoding:
        return PanelTexts::text(PanelTexts::PadDecoding);
    case State::Ready:
        return PanelTexts::text(PanelTexts::PadReady);
    case State::Playing:
        return PanelTexts::text(PanelTexts::PadPlaying);
    case State::Paused:
        return PanelTexts::text(PanelTexts::PadPaused);
    case State::Failed:
        return AudioFileOutcomeText::text(m_failure, LanguageState::isEnglish()
                                                         ? AudioFileOutcomeText::Language::English
                                                         : AudioFileOutcomeText::Language::Chinese);
    }
    return {};
}

void PadButton::setClipName(const QString& name)
{
    m_clipName = name;
    updateToolTip();
    update();
}

void PadButton::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

// Drag moves can repeat the same value many times, so an unchanged one causes no repaint.
void PadButton::setDropTarget(bool target)
{
    if (m_dropTarget == target)
        return;
    m_dropTarget = target;
    update();
}

void PadButton::retranslate()
{
    m_settings->setToolTip(PanelTexts::text(PanelTexts::PadSettings));
    updateToolTip();
    update();
}

// The name, and for a failed clip the whole reason, which the pad's own
// line may have to cut short.
void PadButton::updateToolTip()
{
    if (m_state == State::Failed && !m_clipName.isEmpty())
        setToolTip(m_clipName + QLatin1Char('\n') + statusText());
    else
        setToolTip(m_clipName);
}

QSize PadButton::sizeHint() const
{
    return {170, 64};
}

QSize PadButton::minimumSizeHint() const
{
    return {110, 48};
}

void PadButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    const QSize s = m_settings->sizeHint();
    // Keeps the button 4 pixels from the top and right edges: in a pad 170 wide, a button 24 wide
    // starts at 142.
    m_settings->setGeometry(width() - s.width() - 4, 4, s.width(), s.height());
}

void PadButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PadButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PadButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a one-pixel outline on whole pixels, so it stays sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QColor fill = m_hover || isDown() ? PanelStyle::surfaceHover() : PanelStyle::surface();
    QColor edge = PanelStyle::border();
    if (m_state == State::Playing) {
        // About a quarter opaque, so the background shows through. It replaces the hover fill
        // while playing.
        fill = QColor(0x5C, 0x78, 0xFF, 0x40);
        edge = PanelStyle::accent();
    } else if (m_state == State::Failed) {
        edge = PanelStyle::bad();
    }
    // Checked after the state, so a drag over a failed pad shows the accent edge rather than the
    // failure colour.
    if (m_dropTarget)
        edge = PanelStyle::accent();
    if (!isEnabled())
        fill = fill.darker(130);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    p.fillPath(shape, fill);
    p.setPen(QPen(edge, m_dropTarget ? 2 : 1, m_dropTarget ? Qt::DashLine : Qt::SolidLine));
    p.drawPath(shape);

    // The playing position, as a thin bar along the bottom edge.
    if (m_progress > 0 && (m_state == State::Playing || m_state == State::Paused)) {
        // The clip keeps the bar inside the rounded corners; restore() removes it before the texts
        // are drawn.
        p.save();
        p.setClipPath(shape);
        QRectF bar(box.left(), box.bottom() - 3, box.width() * m_progress, 3);
        p.fillRect(bar, PanelStyle::accent());
        p.restore();
    }

    // The wider right margin keeps the texts clear of the settings button.
    const QRect textArea = rect().adjusted(10, 6, -28, -8);
    const QString title = m_state == State::Empty ? QString() : m_clipName;
    const QString status = statusText();
    QColor statusColour = PanelStyle::dimText();
    if (m_state == State::Playing)
        statusColour = PanelStyle::accent().lighter(140);
    else if (m_state == State::Paused)
        statusColour = PanelStyle::warn();
    else if (m_state == State::Failed)
        statusColour = PanelStyle::bad();

    // The style sheet sizes fonts in pixels.
    QFont numberFont = font();
    // pixelSize() is -1 for a font sized in points, so each kind is reduced in its own unit. 13
    // pixels become 11, and 8 is the lower limit.
    if (numberFont.pixelSize() > 0)
        numberFont.setPixelSize(std::max(8, numberFont.pixelSize() - 2));
    else if (numberFont.pointSizeF() > 0)
        numberFont.setPointSizeF(numberFont.pointSizeF() * 0.85);
    p.setFont(numberFont);
    p.setPen(PanelStyle::dimText());
    p.drawText(textArea, Qt::AlignLeft | Qt::AlignTop, QString::number(m_index + 1));

    const QFontMetrics fm(font());
    const int line = fm.height();
    QRect titleRect(textArea.left(), textArea.top() + line, textArea.width(), line);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a pad 64 high with
    // 16-pixel lines, the text area ends at row 55 and the status fills rows 40 to 55.
    QRect statusRect(textArea.left(), textArea.bottom() - line + 1, textArea.width(), line);
    QFont titleFont = font();
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(isEnabled() ? PanelStyle::text() : PanelStyle::dimText());
    // Measured with the bold font it is drawn in, as the plain metrics would allow too much text.
    // Cutting in the middle keeps both the start and the end of the name readable.
    if (!title.isEmpty())
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(title, Qt::ElideMiddle, titleRect.width()));
    p.setFont(font());
    p.setPen(statusColour);
    p.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(status, Qt::ElideRight, statusRect.width()));
}

}  // namespace Panelkit
