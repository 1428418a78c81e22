/*
 * Builds a slider form from a plug-in's descriptor and keeps it in step with the instance both
 * ways. A slider move stores the value in the instance and notifies the host at once; a 100 ms
 * timer copies values changed elsewhere back to the sliders. m_updating tells the two directions
 * apart.
 */
#include "PlugbayEditor.h"

#include "PlugbayInstance.h"
#include "PlugbayNotifier.h"

#include <QFormLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <cmath>

namespace plugbay {

namespace {
// Slider positions per unit of value: 0.25 is position 250.
constexpr int kSteps = 1000;
}

PlugbayEditor::PlugbayEditor(PlugbayInstance* instance, QWidget* parent)
    : QWidget(parent), m_instance(instance), m_refresh(new QTimer(this))
{
    setObjectName(QStringLiteral("plugbayEditor"));
    // Readable on the dark editor windows of the host.
    setStyleSheet(QStringLiteral("QLabel { color: #e0e0e0; }"));
    auto* form = new QFormLayout(this);
    const pbx_descriptor* d = instance->descriptor();
    if (d->param_count == 0)
        form->addRow(new QLabel(tr("%1 has no parameters").arg(QString::fromUtf8(d->name)), this));
    for (uint32_t i = 0; i < d->param_count; ++i) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("param%1").arg(i));
        slider->setRange(0, kSteps);
        slider->setValue(static_cast<int>(std::lround(instance->parameter(int(i)) * kSteps)));
        form->addRow(QString::fromUtf8(d->params[i].name ? d->params[i].name : ""), slider);
        connect(slider, &QSlider::valueChanged, this, [this, i](int v) {
            // setValue in refresh() also emits valueChanged. Without this guard a stored 0.12345
            // would show as 123 and be written back as 0.123.
            if (m_updating)
                return;
            m_instance->setParameter(int(i), float(v) / kSteps);
            PlugbayNotifier::notifyNow();
        });
        m_sliders.append(slider);
    }
    connect(m_refresh, &QTimer::timeout, this, &PlugbayEditor::refresh);
    m_refresh->start(100);
}

QSize PlugbayEditor::preferredSize() const
{
    const pbx_descriptor* d = m_instance->descriptor();
    // Both sizes must be positive; otherwise the form's own size is used, at least 240 by 60.
    if (d->editor_width > 0 && d->editor_height > 0)
        return QSize(d->editor_width, d->editor_height);
    return sizeHint().expandedTo(QSize(240, 60));
}

void PlugbayEditor::refresh()
{
    if (m_instance->isDead())
        return;
    m_updating = true;
    for (int i = 0; i < m_sliders.size(); ++i) {
        QSlider* s = m_sliders[i];
        // A slider held by the user is left alone, so the timer does not pull it away.
        if (s->isSliderDown())
            continue;
        const int v = static_cast<int>(std::lround(m_instance->parameter(i) * kSteps));
        if (s->value() != v)
            s->setValue(v);
    }
    m_updating = false;
}

} // namespace plugbay
