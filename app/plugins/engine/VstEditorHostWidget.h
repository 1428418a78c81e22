#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The framed, stay-on-top window a plug-in's editor is embedded in: a dark
// title bar with a close button, a native embedding area sized to the editor
// and eight invisible resize grips. Close requests become closeRequested().
// Lives on the GUI thread; every function is called there and both signals
// are emitted there.
class VstEditorHostWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VstEditorHostWidget(QWidget* parent = nullptr);
    ~VstEditorHostWidget() override;

    void setTitleText(const QString& text);
    QWidget* embedWidget() const { return m_embedContainer; }
    WId embedWinId() const;
    void setEmbedContainerSize(int width, int height);

    void beginEdgeResize(Qt::Edges edges, const QPoint& globalPos);
    void endEdgeResize();
    void performManualResize(const QPoint& globalPos);

    void updateResizeHandles();
    void raiseResizeHandles() {}
    bool isInTitleBarDragArea(QObject* obj) const;
    // Asks the window system to move the window with the pointer; false where
    // it offers no such move. Virtual so a test can stand in for the window
    // manager.
    virtual bool tryStartSystemMove();
    bool tryStartWinMove() { return false; }
    bool isResizeHandleWId(quint64 id) const;

signals:
    void closeRequested();
    void sizeChanged(const QSize& size);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void buildResizeHandles();
    void applyStyle();
    void beginTitleBarMove();
    void endTitleBarMove();

    QFrame* m_bgFrame = nullptr;
    QWidget* m_titleBar = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
    QWidget* m_embedContainer = nullptr;
    QList<QWidget*> m_resizeHandles;
    int m_editorWidth = 0;
    int m_editorHeight = 0;
    // A title-bar drag: the left button went down on the bar and is still
    // down; a move queued for after the turn of the first motion; the window
    // system moving the window; or the window following the cursor by hand.
    bool m_dragPressed = false;
    bool m_dragMoveQueued = false;
    bool m_systemMoving = false;
    bool m_dragging = false;
    QPoint m_dragCursor;
    bool m_resizing = false;
    bool m_closing = false;
    bool m_inCloseRequest = false;
    QPoint m_dragOffset;
    QPoint m_resizeStartPos;
    QRect m_resizeStartGeometry;
    Qt::Edges m_resizeEdges;
    QSize m_lastSize;
    int m_titleBarHeight = 36;
    int m_contentMargin = 12;
    int m_gripSize = 8;
    int m_minWidth = 200;
    int m_minHeight = 144;
    QString m_closeIcon = QStringLiteral(":/res/popup_close.png");
    QString m_closeHoverIcon = QStringLiteral(":/res/popup_close_hover.png");
    QString m_closePressedIcon = QStringLiteral(":/res/popup_close_hover.png");
    int m_cornerRadius = 4;
};
