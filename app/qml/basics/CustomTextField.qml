import QtQuick
import QtQuick.Controls
import Utils 1.0

// Text field of the window's style. It never grows past its width (an edit
// that would not fit is undone), can hold numbers only within a range, and
// loses focus on a press elsewhere or on Escape.
TextField {
    id: field

    property bool numericOnly: false
    property int numMin: 0
    property int numMax: 100

    property string lastFitting: ""
    property bool adjusting: false

    implicitWidth: 92
    implicitHeight: 24
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Utils.white
    font.pixelSize: 14
    font.bold: true
    font.family: Utils.fontFamily
    selectByMouse: true
    leftPadding: 4
    rightPadding: 4
    topPadding: 0
    bottomPadding: 0

    background: Rectangle {
        implicitWidth: 92
        implicitHeight: 24
        radius: 2
        color: field.activeFocus ? "#14151B" : Utils.white_7
    }

    function fits(candidate) {
        metrics.text = candidate
        return metrics.advanceWidth <= field.width - field.leftPadding - field.rightPadding
    }

    function replaceText(newText, cursor) {
        adjusting = true
        text = newText
        cursorPosition = Math.max(0, Math.min(cursor, text.length))
        adjusting = false
    }

    TextMetrics {
        id: metrics
        font: field.font
    }

    onTextEdited: {
        if (adjusting)
            return
        var cursor = cursorPosition
        if (numericOnly) {
            var digits = text.replace(/[^0-9]/g, "")
            var number = digits === "" ? numMin : parseInt(digits, 10)
            number = Math.max(numMin, Math.min(numMax, number))
            var wanted = String(number)
            if (wanted !== text)
                replaceText(wanted, cursor <= wanted.length ? cursor : wanted.length)
        }
        if (!fits(text)) {
            replaceText(lastFitting, lastFitting.length)
            return
        }
        lastFitting = text
    }

    onTextChanged: {
        if (!adjusting && fits(text))
            lastFitting = text
    }

    function dropFocus() {
        if (typeof Resize !== "undefined" && Resize)
            Resize.clearExclusionAreas()
        field.focus = false
        field.deselect()
    }

    onActiveFocusChanged: {
        if (activeFocus) {
            if (typeof Resize !== "undefined" && Resize) {
                var topLeft = field.mapToGlobal(0, 0)
                Resize.addExclusionArea(Qt.rect(topLeft.x, topLeft.y, field.width, field.height))
                Resize.setIsPress()
            }
        } else {
            dropFocus()
        }
    }

    Keys.onEscapePressed: dropFocus()

    Connections {
        target: (typeof Resize !== "undefined" && Resize) ? Resize : null
        function onIsPressChanged() {
            if (field.activeFocus)
                field.dropFocus()
        }
    }
}
