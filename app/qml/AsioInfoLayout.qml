import QtQuick

// The device information strip (sample rate, buffer size, latencies). Its
// contents come with device control; until then it shows the latencies.
Item {
    id: strip

    property real inputDelay: 0
    property real outputDelay: 0

    signal debugRequested()

    implicitWidth: info.implicitWidth
    width: implicitWidth

    Text {
        id: info
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Input latency") + " " + strip.inputDelay.toFixed(2) + " ms   "
              + qsTr("Output latency") + " " + strip.outputDelay.toFixed(2) + " ms"
        color: Utils.white_70
        font.pixelSize: 12
        font.family: Utils.fontFamily
    }
}
