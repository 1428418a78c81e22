import QtQuick
import QtQuick.Window
import Utils 1.0

// The frame of the menu bar's drop-down windows: a frameless, non-modal
// dialog window with a rounded panel and 8 px padding around its content.
Window {
    id: dropdown

    default property alias content: body.data
    property int contentHeight: body.childrenRect.height

    // Esc pressed while this window has the keyboard; the menu bar decides
    // which of its open menus that closes.
    signal escapePressed()

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false
    height: contentHeight + 16

    // A hidden window gets no layout pass: its rows keep the places and the
    // column its height from when it was last shown. Laid out here, innermost
    // first (a list's height feeds the column around it), so the window
    // appears at its final size; resized right after it appeared, some window
    // managers leave it in the screen's corner.
    function layOut(item) {
        for (var i = 0; i < item.children.length; ++i)
            layOut(item.children[i])
        if (typeof item["forceLayout"] === "function")
            item["forceLayout"]()
    }

    // Shows the window at x, y (screen coordinates) at its final size, in one step.
    function showAt(x, y) {
        layOut(body)
        dropdown.x = x
        dropdown.y = y
        dropdown.show()
    }

    Rectangle {
        anchors.fill: parent
        color: Utils.menuBgColor
        radius: 4
        border.width: 1
        border.color: Utils.white_16
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 8
    }

    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        onActivated: dropdown.escapePressed()
    }
}
