import QtQuick
import QtQuick.Controls
import Utils 1.0

// A plain text field in the window's colours.
TextField {
    color: Utils.white
    font.family: Utils.fontFamily
    background: Rectangle {
        radius: 2
        color: Utils.white_7
    }
}
