/*
 * Creates the firmware dialog's widgets at fixed pixel positions, with their style sheets and
 * first visibility. The widgets of all screens exist from setup() on and share the same areas, so
 * a change of screen is a matter of showing some and hiding others. Labels made through
 * languageFontText() are remembered with their look, and setTextFamily() rebuilds their styles
 * from it; other labels get theirs from the static style functions or keep a fixed one. Qt's
 * parent widgets own everything; the pointers here only refer to it.
 */
#include "FirmwareUpgradeUi.h"

#include "ClickableProgressBar.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

namespace Flashkit::detail {

namespace {

const QString kImages = QStringLiteral(":/new/prefix1/image/");
const QString kChineseFamily = QStringLiteral("Microsoft YaHei");
const QString kTransparent = QStringLiteral("QLabel{border:0px; background:transparent;}");
const Qt::Alignment kCentred = Qt::AlignCenter;
const Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// A text label. Every text label shows plain text: some carry what the
// server or the device sent, and none needs markup.
QLabel* textLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& style,
                  Qt::Alignment alignment, bool shown)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setStyleSheet(style);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    // An explicit false keeps the label hidden when its parent is shown later; a label set to true
    // still appears only together with its parent.
    label->setVisible(shown);
    return label;
}

QLabel* pictureLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& image, bool shown)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setStyleSheet(kTransparent);
    // The picture is scaled once, to the size given here. Moving the label later is fine, but a
    // new size would not rescale the picture.
    label->setPixmap(QPixmap(kImages + image).scaled(geometry.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    label->setVisible(shown);
    return label;
}

// Sets no visibility, so the box appears with its parent unless the caller hides it.
QLabel* plainBox(QWidget* parent, const char* name, const QRect& geometry, const QString& style)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setStyleSheet(style);
    return label;
}

// Without a family the font-family part is left out and the label inherits its font. Colour
// 'white', size 14 and weight 700 give "color:white; font-size:14px; font-weight:700;" inside the
// QLabel rule.
QString textStyle(const QString& colour, int size, int weight, const QString& family = {})
{
    const QString font = family.isEmpty() ? QString() : QStringLiteral(" font-family:\"%1\";").arg(family);
    return QStringLiteral("QLabel{border:0px; color:%1;%2 font-size:%3px; font-weight:%4;}")
        .arg(colour, font)
        .arg(size)
        .arg(weight);
}

} // namespace

QLabel* FirmwareUpgradeUi::languageFontText(QWidget* parent, const char* name, const QRect& geometry,
                                          const TextLook& look, Qt::Alignment alignment, bool shown)
{
    QLabel* label = textLabel(parent, name, geometry, textStyle(look.colour, look.size, look.weight), alignment, shown);
    // The label starts without a family of its own; remembering its look lets setTextFamily()
    // rebuild the style later without parsing the old one.
    m_languageFontTexts.emplace_back(label, look);
    return label;
}

void FirmwareUpgradeUi::setTextFamily(const QString& family)
{
    // Replaces the whole style sheet, so any other style put on one of these labels is lost at the
    // next call. The labels must still exist, as the list holds plain pointers.
    for (const auto& [label, look] : m_languageFontTexts)
        label->setStyleSheet(textStyle(look.colour, look.size, look.weight, family));
}

QString FirmwareUpgradeUi::newVersionStyle(const QString& family)
{
    return textStyle(QStringLiteral("rgba(47,212,179,1)"), 20, 700, family);
}

QString FirmwareUpgradeUi::currentVersionStyle(const QString& family)
{
    return textStyle(QStringLiteral("rgba(255,255,255,1)"), 14, 400, family);
}

QString FirmwareUpgradeUi::notesStyle(const QString& family)
{
    // Equal minimum and maximum heights fix the scroll handle at 60 pixels however long the notes
    // are. The zero-height line parts remove the arrow buttons, leaving a bare 5-pixel bar.
    return QStringLiteral(
               "QTextEdit{border:0px; background:transparent; color:rgba(255,255,255,0.7); font-family:\"%1\"; "
               "font-size:14px;}"
               "QScrollBar:vertical{width:5px; background:transparent; margin:0px; border:0px;}"
               "QScrollBar::handle:vertical{min-height:60px; max-height:60px; border-radius:2px; "
               "background:rgba(255,255,255,0.15);}"
               "QScrollBar::handle:vertical:hover{background:rgba(255,255,255,0.5);}"
               "QScrollBar::handle:vertical:pressed{background:rgba(255,255,255,0.7);}"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height:0px; border:0px;}"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background:transparent;}")
        .arg(family);
}

QString FirmwareUpgradeUi::tooLowStyle(const QString& family)
{
    return QStringLiteral("QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:16px; "
                          "font-weight:700;}")
        .arg(family);
}

QString FirmwareUpgradeUi::offlineToolStyle(const QString& family)
{
    return QStringLiteral("QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:14px; "
                          "font-weight:700;}")
        .arg(family);
}

QString FirmwareUpgradeUi::downloadLinkStyle(const QString& family)
{
    return QStringLiteral("QLabel{border:0px; font-family:\"%1\"; font-size:14px;}").arg(family);
}

QString FirmwareUpgradeUi::retryButtonTextStyle(const QString& family)
{
    return QStringLiteral("QLabel{border:0px; color:rgba(47,212,179,1);font-family:\"%1\";font-size:16px; "
                          "font-weight:700; letter-spacing:0px; text-align:center;}")
        .arg(family);
}

// Takes no family, so this text keeps the same font in both languages; only the opacity changes, 1
// when an upgrade is available and 0.5 when not.
QString FirmwareUpgradeUi::buttonTextStyle(bool available)
{
    return QStringLiteral("QLabel{border:0px; color:rgba(255,255,255,%1); font-family:\"Microsoft YaHei\"; "
                          "font-size:16px; font-weight:700; letter-spacing:0px; text-align:center;}")
        .arg(available ? QStringLiteral("1") : QStringLiteral("0.5"));
}

// Call once, before any other use of the members. A second call would create a second set of
// widgets over the first and remember the language labels twice. Parents are created before their
// children, since each child is placed relative to its parent.
void FirmwareUpgradeUi::setup(QWidget* dialog)
{
    const QString white = QStringLiteral("rgba(255,255,255,1)");
    const QString white70 = QStringLiteral("rgba(255,255,255,0.7)");

    titleLb = languageFontText(dialog, "titleLb", {24, 16, 130, 19}, {white, 14, 700}, kLeft, true);

    closeBtn = new QPushButton(dialog);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setGeometry(436, 12, 24, 24);
    // Keeps the button out of the keyboard focus, so a stray Space cannot close the dialog.
    closeBtn->setFocusPolicy(Qt::NoFocus);
    // One arg() call fills both places that hold %1, the normal picture and the hover picture.
    closeBtn->setStyleSheet(QStringLiteral("QPushButton{border:none; background:transparent; "
                                           "border-image:url(%1close.png);}"
                                           "QPushButton:hover{border-image:url(%1close_h.png);}")
                                .arg(kImages));

    // The version card.
    verCompLb = plainBox(dialog, "verCompLb", {32, 55, 408, 80},
                         QStringLiteral("QLabel{border:0px; background-color:rgba(48,49,60,1); border-radius:4px;}"));
    // Positions from here to the current version are relative to the card at (32, 55): the divider
    // at (187, 20) therefore stands at (219, 75) in the dialog.
    blueRectLb = pictureLabel(verCompLb, "blueRectLb", {0, 0, 4, 80}, QStringLiteral("blue_rect.png"), true);
    dividerLb = plainBox(verCompLb, "dividerLb", {187, 20, 1, 40},
                         QStringLiteral("QLabel{border:0px; background-color:rgba(255,255,255,0.2);}"));
    // Covers the same area as the new-version title, dot and number below, so only one of the two
    // groups may be visible at a time. All of them start hidden until the dialog knows which
    // applies.
    upToDateLb = languageFontText(verCompLb, "upToDateLb", {24, 29, 150, 21}, {white70, 16, 400}, kLeft, false);
    upToDateLb->setWordWrap(true);
    newVerTitleLb = languageFontText(verCompLb, "newVerTitleLb", {24, 16, 42, 19}, {white, 14, 400}, kLeft,
                                   false);
    newVerDotLb = pictureLabel(verCompLb, "newVerDotLb", {24, 47, 9, 9}, QStringLiteral("green_circle.png"), false);
    newVerLb = textLabel(verCompLb, "newVerLb", {39, 38, 80, 26}, newVersionStyle(kChineseFamily), kLeft, false);
    // A placeholder until a version is known.
    newVerLb->setText(QStringLiteral("--"));
    curVerTitleLb = languageFontText(verCompLb, "curVerTitleLb", {207, 16, 56, 19}, {white70, 14, 400}, kLeft,
                                   true);
    curVerLb = textLabel(verCompLb, "curVerLb", {208, 42, 55, 19}, currentVersionStyle(kChineseFamily), kLeft, true);
    curVerLb->setText(QStringLiteral("--"));

    // What's new.
    bookLb = pictureLabel(dialog, "bookLb", {32, 160, 20, 20}, QStringLiteral("book.png"), true);
    whatsNewLb = textLabel(dialog, "whatsNewLb", {60, 159, 64, 21}, textStyle(white, 16, 700, kChineseFamily), kLeft,
                           true);
    separatorLb = plainBox(dialog, "separatorLb", {32, 192, 408, 1},
                           QStringLiteral("QLabel{border:0px; background-color:rgba(255,255,255,0.2);}"));
    notesEdit = new QTextEdit(dialog);
    notesEdit->setObjectName(QStringLiteral("notesEdit"));
    // Reaches to x = 460, beyond the separator's end at 440, so the 5-pixel scroll bar at the
    // right edge stands clear of the column above.
    notesEdit->setGeometry(32, 204, 428, 119);
    notesEdit->setReadOnly(true);
    notesEdit->setFrameShape(QFrame::NoFrame);
    notesEdit->setAcceptRichText(false);
    notesEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notesEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesEdit->setStyleSheet(notesStyle(kChineseFamily));
    // Set as plain text, so any markup in the notes shows as typed characters.
    notesEdit->setPlainText(QStringLiteral("--"));

    // The bar and what lies on it.
    progressBar = new ClickableProgressBar(dialog);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(32, 346, 408, 48);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    // The labels on the bar are its children and use its coordinates: (158, 14) here is (190, 360)
    // in the dialog. A press on a plain label is passed up to its parent, so clicking the picture
    // or the text still reaches the bar.
    rocketLb = pictureLabel(progressBar, "rocketLb", {158, 14, 20, 20}, QStringLiteral("rocket.png"), false);
    buttonTextLb = textLabel(progressBar, "buttonTextLb", {186, 13, 64, 21}, buttonTextStyle(false), kCentred, false);
    // Spans the whole bar, so centring works for a text of any length that fits, in either
    // language.
    tooLowLb = textLabel(progressBar, "tooLowLb", {0, 0, 408, 48}, tooLowStyle(kChineseFamily), kCentred, false);
    waitIconLb = pictureLabel(progressBar, "waitIconLb", {101, 12, 24, 24}, QStringLiteral("waitting.png"), false);
    upgradingLb = textLabel(progressBar, "upgradingLb", {133, 13, 174, 21},
                            textStyle(QStringLiteral("rgba(255,255,255,0.85)"), 16, 700, kChineseFamily), kCentred,
                            false);
    checkLb = pictureLabel(progressBar, "checkLb", {156, 12, 24, 24}, QStringLiteral("check_mark.png"), false);
    completeLb = textLabel(progressBar, "completeLb", {188, 13, 64, 21}, textStyle(white, 16, 700, kChineseFamily),
                           kCentred, false);
    // Belongs to the dialog, not the bar: it fills the gap between the notes, which end at y =
    // 323, and the bar at 346. Visible from the start, but blank until a text is set.
    upgradeProgDisPlay = languageFontText(dialog, "upgradeProgDisPlay", {218, 323, 38, 19}, {white, 14, 400},
                                        kCentred, true);

    // The connection screen.
    tipMoiveLb = plainBox(dialog, "tipMoiveLb", {32, 59, 408, 128}, kTransparent);
    // Stretches each frame of the animation to the label's 408 by 128 pixels, whatever the size of
    // the file.
    tipMoiveLb->setScaledContents(true);
    tipMoiveLb->hide();
    detectLb = languageFontText(dialog, "detectLb", {122, 203, 229, 21},
                              {QStringLiteral("rgba(246,180,54,1)"), 16, 700}, kCentred, false);
    guideLb = languageFontText(dialog, "guideLb", {59, 232, 352, 57}, {white70, 14, 400},
                             Qt::AlignHCenter | Qt::AlignTop, false);
    guideLb->setWordWrap(true);

    // The failure line and the offline-tool row.
    failIconLb = pictureLabel(dialog, "failIconLb", {95, 317, 24, 24}, QStringLiteral("exclamation_mark.png"), false);
    failTextLb = languageFontText(dialog, "failTextLb", {122, 319, 256, 19},
                                {QStringLiteral("rgba(248,74,75,1)"), 14, 700}, kCentred, false);
    // The width of 0 is only a start: the dialog sizes the label to its text and then places the
    // row.
    offlineToolLb = textLabel(dialog, "offlineToolLb", {32, 319, 0, 19}, offlineToolStyle(kChineseFamily), kLeft, false);
    offlineIconLb = pictureLabel(dialog, "offlineIconLb", {32, 319, 24, 24}, QStringLiteral("exclamation_mark.png"),
                                 false);
    // The dialog's row layout counts on this 24-pixel size when it centres the icon on the text.
    offlineIconLb->setFixedSize(24, 24);
    downloadLinkLb = new QLabel(dialog);
    downloadLinkLb->setObjectName(QStringLiteral("downloadLinkLb"));
    // Rich text is needed here because the text is an HTML link, unlike the other labels.
    downloadLinkLb->setTextFormat(Qt::RichText);
    downloadLinkLb->setCursor(Qt::PointingHandCursor);
    downloadLinkLb->setStyleSheet(downloadLinkStyle(kChineseFamily));
    downloadLinkLb->hide();
}

} // namespace Flashkit::detail
