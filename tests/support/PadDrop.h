// Drops files on a sound pad as the host window forwards a drag from the
// desktop: a drag-enter, then the drop, both at the pad's centre in the
// coordinates of the widget that receives them.
#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace paddrop {

inline QPoint centreOf(QWidget* host, QWidget* pad)
{
    return pad->mapTo(host, pad->rect().center());
}

// Returns whether the drop was taken.
inline bool dropOn(QWidget* host, QPoint at, const QList<QUrl>& urls)
{
    QMimeData empty;
    QDragEnterEvent enter(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    enter.acceptProposedAction();
    QCoreApplication::sendEvent(host, &enter);
    QMimeData mime;
    mime.setUrls(urls);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.acceptProposedAction();
    drop.setAccepted(false);
    QCoreApplication::sendEvent(host, &drop);
    return drop.isAccepted();
}

} // namespace paddrop
