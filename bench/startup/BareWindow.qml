import QtQuick
import QtQuick.Controls

// What any Qt Quick Controls program shows at the least: a window with a
// label and a button.
ApplicationWindow {
    width: 1250
    height: 736
    visible: true
    title: "Bare window"

    Column {
        anchors.centerIn: parent
        spacing: 12
        Label { text: "A bare Qt Quick Controls window" }
        Button { text: "OK" }
    }
}
