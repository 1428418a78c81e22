/*
 * Builds one reusable settings window that serves one sound pad at a time and reports the user's
 * choices as signals carrying a pad number; it loads and plays nothing itself. showFor sets the
 * current pad first and then the fields that depend on it. The clip name and the texts go through
 * setClipName and retranslate, so a language change can redraw them from kept state. The file
 * chooser is made on first use and remembers a pad of its own.
 */
#include "soundpad/PresetDialog.h"

#include "common/PanelStyle.h"
#include "common/PanelTexts.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace Panelkit {

PresetDialog::PresetDialog(QWidget* over)
    : QDialog(nullptr)
    , m_over(over)
    , m_title(new QLabel)
    , m_fileCaption(new QLabel)
    , m_file(new QLabel)
    , m_choose(new QPushButton)
    , m_loop(new QCheckBox)
    , m_clear(new QPushButton)
    , m_close(new QPushButton)
{
    setObjectName(QStringLiteral("presetDialog"));
    setModal(false);
    PanelStyle::apply(this);
    m_title->setProperty("role", QStringLiteral("title"));
    m_fileCaption->setProperty("role", QStringLiteral("caption"));
    m_file->setObjectName(QStringLiteral("presetFileLabel"));
    // A file name may contain characters that look like markup; plain text shows them as written.
    m_file->setTextFormat(Qt::PlainText);
    m_choose->setObjectName(QStringLiteral("presetChooseButton"));
    m_loop->setObjectName(QStringLiteral("presetLoopSwitch"));
    m_clear->setObjectName(QStringLiteral("presetClearButton"));
    m_close->setObjectName(QStringLiteral("presetCloseButton"));
    m_close->setDefault(true);

    // The widgets were made without a parent. Placing them in the layouts under root makes them
    // children of the dialog, which then deletes them.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    root->addWidget(m_title);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileCaption);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_choose);
    root->addLayout(fileRow);
    root->addWidget(m_loop);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    root->addLayout(buttons);

    connect(m_choose, &QPushButton::clicked, this, &PresetDialog::chooseFile);
    // clicked, unlike toggled, is not emitted by setChecked, so filling in the box in showFor does
    // not report a loop change.
    connect(m_loop, &QCheckBox::clicked, this, [this](bool loop) { emit loopChanged(m_pad, loop); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        setClipName({});
        emit clearRequested(m_pad);
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    retranslate();
    setMinimumWidth(360);
}

void PresetDialog::showFor(int pad, const QString& clipName, bool loop)
{
    m_pad = pad;
    m_loop->setChecked(loop);
    setClipName(clipName);
    // Runs after m_pad is set, because the title is built from it: pad 0 is shown as number 1.
    retranslate();
    show();
    raise();
    activateWindow();
}

// Show events from the window system, such as restoring a minimised window, and a position set
// beforehand go to QDialog unchanged.
void PresetDialog::showEvent(QShowEvent* event)
{
    // What QDialog does with a parent widget, done with the widget it stands
    // over: without one it would centre the dialog on the screen.
    if (!event->spontaneous() && !testAttribute(Qt::WA_Moved)) {
        adjustPosition(m_over);
        // Not a place of its own: the next opening centres it again.
        setAttribute(Qt::WA_Moved, false);
        return;
    }
    QDialog::showEvent(event);
}

// An empty name means the pad has no clip: a placeholder is shown and Clear is disabled. The name
// is kept apart from the label, whose text may be that placeholder.
void PresetDialog::setClipName(const QString& clipName)
{
    m_clipName = clipName;
    m_file->setText(clipName.isEmpty() ? PanelTexts::text(PanelTexts::PresetNoFile) : clipName);
    m_clear->setEnabled(!clipName.isEmpty());
}

void PresetDialog::retranslate()
{
    const QString title = PanelTexts::text(PanelTexts::PresetTitle).arg(m_pad + 1);
    setWindowTitle(title);
    m_title->setText(title);
    m_fileCaption->setText(PanelTexts::text(PanelTexts::PresetFile));
    m_choose->setText(PanelTexts::text(PanelTexts::PresetChoose));
    m_loop->setText(PanelTexts::text(PanelTexts::PresetLoop));
    m_clear->setText(PanelTexts::text(PanelTexts::PresetClear));
    m_close->setText(PanelTexts::text(PanelTexts::Close));
    // Redraws the placeholder in the new language; a real clip name comes out unchanged.
    setClipName(m_clipName);
    if (m_chooser) {
        m_chooser->setWindowTitle(PanelTexts::text(PanelTexts::PresetChooseTitle));
        m_chooser->setNameFilter(PanelTexts::text(PanelTexts::PresetFilter));
    }
}

void PresetDialog::chooseFile()
{
    if (!m_chooser) {
        // Qt's own dialog, opened without a nested event loop, so the host's
        // timers and device signals keep running while the user chooses.
        m_chooser = new QFileDialog(this);
        m_chooser->setObjectName(QStringLiteral("presetFileDialog"));
        m_chooser->setOption(QFileDialog::DontUseNativeDialog, true);
        m_chooser->setFileMode(QFileDialog::ExistingFile);
        m_chooser->setAcceptMode(QFileDialog::AcceptOpen);
        const QStringList music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation);
        m_chooser->setDirectory(music.isEmpty() ? QDir::homePath() : music.first());
        connect(m_chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
            if (path.isEmpty())
                return;
            // If the chooser was opened for pad 2 and the dialog now shows pad 5, the file still
            // goes to pad 2 and the name shown for pad 5 stays.
            const int pad = m_chooser->property("pad").toInt();
            if (pad == m_pad)
                setClipName(QFileInfo(path).fileName());
            emit fileChosen(pad, path);
        });
        // Gives the new chooser its title and filter, which retranslate skips while m_chooser is
        // null.
        retranslate();
    }
    // The pad the choice is for, even if the dialog moves on meanwhile.
    m_chooser->setProperty("pad", m_pad);
    m_chooser->open();
}

}  // namespace Panelkit
