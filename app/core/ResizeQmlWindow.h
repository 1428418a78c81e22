#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWindow>

// Window help the frameless QML window cannot do alone: resize cursors on its
// edges, the global cursor position, and an application-wide watch for a
// mouse press outside the open menus and popups so they can close.
class ResizeQmlWindow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPress READ isPress WRITE setIsPressValue NOTIFY isPressChanged)

public:
    explicit ResizeQmlWindow(QObject* parent = nullptr);
    ~ResizeQmlWindow() override;

    void setWindow(QWindow* window);
    QWindow* window() const { return m_window; }

    bool isPress() const { return m_isPress; }
    void setIsPressValue(bool value);

    // Arms the watch: the next press outside every exclusion area is reported once.
    Q_INVOKABLE void setIsPress();
    Q_INVOKABLE void addExclusionArea(const QRectF& area);
    Q_INVOKABLE void clearExclusionAreas();
    // Sets the window's cursor for a place on a 3 by 3 grid numbered like a
    // telephone keypad (1 top-left ... 5 inside ... 9 bottom-right).
    Q_INVOKABLE void setMyCursor(int direct);
    Q_INVOKABLE QPointF getCursorPos() const;

    static Qt::CursorShape cursorShapeFor(int direct);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void isPressChanged();

private:
    QPointer<QWindow> m_window;
    bool m_isPress = false;
    bool m_pressArmed = false;
    QList<QRectF> m_exclusionAreas;
};
