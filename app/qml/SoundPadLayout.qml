import QtQuick

// The sound pad's place in the mixer: a transparent item under which the
// native sound-pad widget is kept, placed on the item's scene rectangle, and
// a drop area whose drags are handed on to that widget.
Item {
    id: soundPadLayout

    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null

    function updateWidgetPosition() {
        if (!container)
            return
        var topLeft = soundPadLayout.mapToItem(null, 0, 0)
        container.setSoundPadRect(Math.round(topLeft.x), Math.round(topLeft.y),
                                  Math.round(width), Math.round(height))
    }

    function scenePoint(x, y) {
        return soundPadLayout.mapToItem(null, x, y)
    }

    // On the next turn, once the window is handed to the container. The
    // visibility is read then, not at completion: the page or a device
    // change may have set it in between.
    Component.onCompleted: Qt.callLater(function () {  // qmllint disable type
        if (!container)
            return
        container.initSoundPadWidget()
        container.setSoundPadVisible(container.soundPadVisible, false)
        updateWidgetPosition()
    })

    onXChanged: updateWidgetPosition()
    onYChanged: updateWidgetPosition()
    onWidthChanged: updateWidgetPosition()
    onHeightChanged: updateWidgetPosition()

    DropArea {
        id: dropArea
        objectName: "soundPadDropArea"
        anchors.fill: parent

        onEntered: function (drag) {
            drag.accept(Qt.CopyAction)
            if (soundPadLayout.container) {
                var p = soundPadLayout.scenePoint(drag.x, drag.y)
                soundPadLayout.container.forwardDragEnterToSoundPad(Math.round(p.x), Math.round(p.y))
            }
        }
        onPositionChanged: function (drag) {
            drag.accept(Qt.CopyAction)
            if (soundPadLayout.container) {
                var p = soundPadLayout.scenePoint(drag.x, drag.y)
                soundPadLayout.container.forwardDragMoveToSoundPad(Math.round(p.x), Math.round(p.y))
            }
        }
        onDropped: function (drop) {
            if (soundPadLayout.container) {
                var p = soundPadLayout.scenePoint(drop.x, drop.y)
                soundPadLayout.container.forwardDropToSoundPad(drop.hasUrls ? drop.urls : [],
                                                               Math.round(p.x), Math.round(p.y))
            }
            drop.acceptProposedAction()
        }
        onExited: {
            if (soundPadLayout.container)
                soundPadLayout.container.forwardDragLeaveToSoundPad()
        }
    }
}
