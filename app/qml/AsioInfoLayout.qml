import QtQuick
import Utils 1.0

// The input and output latency above the mixer, in milliseconds. The main
// window sets both values and shows or hides the display.
Row {
    id: display

    property real inputDelayTime: 0
    property real outputDelayTime: 0
    // Nothing here raises it; the main window opens the developer window on it.
    property int clickCount: 0

    signal debugRequested()

    height: 24
    spacing: 6

    Timer {
        id: clickResetTimer
        interval: 1000
        onTriggered: display.clickCount = 0
    }

    component Label: Text {
        anchors.verticalCenter: parent.verticalCenter
        color: Utils.white_70
        font.pointSize: 12
        font.family: Utils.fontFamily
    }

    Label {
        text: qsTr("Input:")
    }
    Label {
        objectName: "inputDelayText"
        color: Utils.white
        text: qsTr("%1ms").arg(display.inputDelayTime)
    }
    Item {
        width: 10
        height: 1
    }
    Label {
        text: qsTr("Output:")
    }
    Label {
        objectName: "outputDelayText"
        color: Utils.white
        text: qsTr("%1ms").arg(display.outputDelayTime)
    }
}
