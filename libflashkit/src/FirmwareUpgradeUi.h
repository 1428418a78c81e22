#pragma once

#include <QRect>
#include <QString>

#include <utility>
#include <vector>

class ClickableProgressBar;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

namespace Flashkit::detail {

// The firmware dialog's widgets, created with their fixed geometry and looks.
// Texts that depend on the language are set by the dialog. GUI thread only.
struct FirmwareUpgradeUi
{
    // Creates every widget under dialog. Each widget's object name is its
    // member name, so tests and screenshots find it.
    void setup(QWidget* dialog);

    // Draws the texts whose looks name no family of their own in the given
    // family (the Chinese or English one): their geometries are measured in
    // it, and in the host's font (a desktop's default sans, say) the longer
    // ones would be cut.
    void setTextFamily(const QString& family);

    // Style of a label in the given font family (the Chinese or English one).
    static QString newVersionStyle(const QString& family);
    static QString currentVersionStyle(const QString& family);
    static QString notesStyle(const QString& family);
    static QString tooLowStyle(const QString& family);
    static QString offlineToolStyle(const QString& family);
    static QString downloadLinkStyle(const QString& family);
    static QString retryButtonTextStyle(const QString& family);
    // The button text of the no-new-firmware (white 0.5) and the available
    // (white) screens.
    static QString buttonTextStyle(bool available);

    QLabel* titleLb = nullptr;
    QPushButton* closeBtn = nullptr;
    QLabel* verCompLb = nullptr;
    QLabel* blueRectLb = nullptr;
    QLabel* dividerLb = nullptr;
    QLabel* upToDateLb = nullptr;
    QLabel* newVerTitleLb = nullptr;
    QLabel* newVerDotLb = nullptr;
    QLabel* newVerLb = nullptr;
    QLabel* curVerTitleLb = nullptr;
    QLabel* curVerLb = nullptr;
    QLabel* bookLb = nullptr;
    QLabel* whatsNewLb = nullptr;
    QLabel* separatorLb = nullptr;
    QTextEdit* notesEdit = nullptr;
    ClickableProgressBar* progressBar = nullptr;
    QLabel* rocketLb = nullptr;
    QLabel* buttonTextLb = nullptr;
    QLabel* tooLowLb = nullptr;
    QLabel* waitIconLb = nullptr;
    QLabel* upgradingLb = nullptr;
    QLabel* checkLb = nullptr;
    QLabel* completeLb = nullptr;
    QLabel* upgradeProgDisPlay = nullptr;
    QLabel* tipMoiveLb = nullptr;
    QLabel* detectLb = nullptr;
    QLabel* guideLb = nullptr;
    QLabel* failIconLb = nullptr;
    QLabel* failTextLb = nullptr;
    QLabel* offlineToolLb = nullptr;
    QLabel* offlineIconLb = nullptr;
    QLabel* downloadLinkLb = nullptr;

private:
    struct TextLook
    {
        QString colour;
        int size;
        int weight;
    };
    // A text label that setTextFamily() draws in the language's family.
    QLabel* languageFontText(QWidget* parent, const char* name, const QRect& geometry, const TextLook& look,
                           Qt::Alignment alignment, bool shown);

    std::vector<std::pair<QLabel*, TextLook>> m_languageFontTexts;
};

} // namespace Flashkit::detail
