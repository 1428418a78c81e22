import QtQuick
import QtQuick.Window

// The developer window. Its contents come with the window integration.
Window {
    id: debugWindow

    width: 480
    height: 320
    visible: false
    title: "Developer"
    color: Utils.windowBgColor

    function openCentered() {
        var owner = transientParent
        if (owner) {
            x = owner.x + (owner.width - width) / 2
            y = owner.y + (owner.height - height) / 2
        }
        show()
        raise()
        requestActivate()
    }
}
