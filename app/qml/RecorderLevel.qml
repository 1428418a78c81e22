import QtQuick

// The preview bar's waveform and time of an insert popup: the peaks the
// channel's insert list keeps (newest last) as thin bars, and the length of
// the take, or the play position while it plays.
Item {
    id: level

    property var listModel: null
    readonly property bool isRecording: listModel ? listModel.isRecording === true : false
    readonly property bool isPlaying: listModel ? listModel.isPlaying === true : false
    readonly property var waveformData: listModel ? listModel.waveformData : []

    readonly property int displayMs: {
        if (!listModel)
            return 0
        if (isRecording)
            return listModel.recordDuration
        if (isPlaying)
            return Math.floor(listModel.playProgress * listModel.playDuration)
        return listModel.recordDuration > 0 ? listModel.recordDuration
                                            : (listModel.playDuration > 0 ? listModel.playDuration : 0)
    }

    // The copy the canvas draws, taken on creation and on every change.
    property var peaks: []

    function formatTime() {
        var total = Math.max(0, Math.floor(displayMs / 1000))
        var minutes = Math.floor(total / 60)
        var seconds = total % 60
        return (minutes < 10 ? "0" : "") + minutes + "'" + (seconds < 10 ? "0" : "") + seconds + "''"
    }

    // The bars for values in a w x h area: one {x, y, height} of 1 pixel
    // width per value, or a single line {x: 0, y, width} when there is none.
    function bars(values, w, h) {
        var pad = 2
        var available = Math.max(1, h - 2 * pad)
        var middle = pad + available / 2
        var limit = Math.min(38, available)
        if (!values || values.length === 0)
            return [{ "x": 0, "y": Math.round(middle), "width": w, "height": 1 }]
        var step = w / values.length
        var out = []
        for (var i = 0; i < values.length; ++i) {
            var a = Math.min(1, Math.max(0, Math.abs(Number(values[i]) || 0)))
            var bh = Math.max(1, Math.round(1 + a * (limit - 1)))
            out.push({ "x": Math.round(i * step + (step - 1) / 2), "y": Math.round(middle - bh / 2),
                       "width": 1, "height": bh })
        }
        return out
    }

    function takePeaks() {
        var copy = []
        var source = listModel ? listModel.waveformData : []
        if (source) {
            for (var i = 0; i < source.length; ++i)
                copy.push(source[i])
        }
        peaks = copy
        canvas.requestPaint()
    }

    Component.onCompleted: takePeaks()
    onListModelChanged: takePeaks()

    Connections {
        // Only a model announces its changes.
        target: level.listModel && level.listModel.waveformDataChanged !== undefined ? level.listModel : null
        ignoreUnknownSignals: true
        function onWaveformDataChanged() { level.takePeaks() }
    }

    Canvas {
        id: canvas
        objectName: "waveCanvas"
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.fillStyle = "#cccccc"
            var list = level.bars(level.peaks, width, height)
            for (var i = 0; i < list.length; ++i)
                ctx.fillRect(list[i].x, list[i].y, list[i].width, list[i].height)
        }
    }
}
