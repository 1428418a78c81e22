import QtQuick
import QtQuick.Controls
import Utils 1.0
import "../basics"

// The catalogue table of the plug-in manager window: a sortable header whose
// columns can be widened, and one row per visible plug-in; a click on a row
// toggles its check mark. Header and body scroll sideways together when the
// columns are wider than the table.
Rectangle {
    id: table

    property var catalogModel: null
    property var headerModel: null
    // The header column shown as sorted; none until a header is clicked.
    property int selectedColumn: -1
    property bool resizing: false
    readonly property int leftMargin: 8
    readonly property int rowHeight: 30
    readonly property real columnsWidth: {
        var total = leftMargin
        if (headerModel) {
            for (var i = 0; i < headerModel.count; ++i)
                total += headerModel.get(i).columnWidth
        }
        return total + widthRevision * 0
    }
    // Bumped on every width change, so columnsWidth is computed again.
    property int widthRevision: 0

    readonly property alias body: body
    readonly property alias header: headerRow
    readonly property alias horizontalFlick: hFlick

    signal pressed()

    color: "transparent"
    border.width: 1
    border.color: Utils.white_12
    clip: true

    function headerClicked(column) {
        if (resizing || !catalogModel || !headerModel)
            return
        var role = headerModel.get(column).role
        if (column === 0 && catalogModel.sortRole === 257 && catalogModel.sortAscending)
            selectedColumn = -1
        else
            selectedColumn = column
        catalogModel.toggleSort(role)
    }

    function setColumnWidth(column, width) {
        var minimum = headerModel.get(column).minWidth
        headerModel.setProperty(column, "columnWidth", Math.max(minimum, Math.round(width)))
        widthRevision += 1
    }

    function scrollSideways(delta) {
        var maxX = Math.max(0, hFlick.contentWidth - hFlick.width)
        hFlick.contentX = Math.max(0, Math.min(maxX, hFlick.contentX - delta / 2))
    }

    Flickable {
        id: hFlick
        objectName: "catalogFlick"
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - 2
        contentWidth: Math.max(width, table.columnsWidth)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: !table.resizing && contentWidth > width
        clip: true
        ScrollBar.horizontal: hScroll

        Row {
            id: headerRow
            objectName: "catalogHeader"
            width: hFlick.contentWidth
            height: 32

            Repeater {
                model: table.headerModel
                delegate: Item {
                    id: headerCell
                    objectName: "headerCell" + index

                    required property int index
                    required property string label
                    required property int role
                    required property int columnWidth
                    readonly property bool selected: table.selectedColumn === index

                    // The first cell also covers the table's left margin, so each
                    // handle sits over the column border of the body.
                    width: columnWidth + (index === 0 ? table.leftMargin : 0)
                    height: headerRow.height

                    Rectangle {
                        anchors.fill: parent
                        color: headerArea.containsMouse ? Utils.white_7 : "transparent"
                    }

                    Text {
                        id: headerLabel
                        x: index === 0 ? table.leftMargin + 6 : 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - x - 22)
                        text: headerCell.label
                        elide: Text.ElideRight
                        color: headerCell.selected ? Utils.white : Utils.white_70
                        font.pixelSize: 12
                        font.bold: true
                        font.family: Utils.fontFamily
                    }

                    Image {
                        objectName: "sortIndicator"
                        visible: headerArea.containsMouse || headerCell.selected
                        anchors.left: headerLabel.right
                        anchors.leftMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        sourceSize.width: 24
                        sourceSize.height: 24
                        source: !headerCell.selected ? "qrc:/res/sort_indicator.svg"
                                : (table.catalogModel && table.catalogModel.sortAscending
                                   ? "qrc:/res/sort_indicator_ascending.svg"
                                   : "qrc:/res/sort_indicator_descending.svg")
                    }

                    MouseArea {
                        id: headerArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onPressed: table.pressed()
                        onClicked: table.headerClicked(headerCell.index)
                    }

                    // Widens or narrows the column left of it.
                    MouseArea {
                        id: resizeHandle
                        objectName: "resizeHandle"
                        anchors.right: parent.right
                        width: 8
                        height: parent.height
                        z: 1
                        hoverEnabled: true
                        cursorShape: Qt.SplitHCursor
                        preventStealing: true
                        property real pressSceneX: 0
                        property real widthAtPress: 0
                        onPressed: function (mouse) {
                            table.pressed()
                            table.resizing = true
                            pressSceneX = mapToItem(null, mouse.x, 0).x
                            widthAtPress = headerCell.columnWidth
                        }
                        onPositionChanged: function (mouse) {
                            if (!pressed)
                                return
                            var moved = mapToItem(null, mouse.x, 0).x - pressSceneX
                            table.setColumnWidth(headerCell.index, widthAtPress + moved)
                        }
                        onReleased: Qt.callLater(function () { table.resizing = false })  // qmllint disable type
                        onCanceled: table.resizing = false
                    }

                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        color: Utils.white_12
                    }
                }
            }
        }

        Rectangle {
            y: headerRow.height
            width: hFlick.contentWidth
            height: 1
            color: Utils.white_12
        }

        ListView {
            id: body
            objectName: "catalogBody"
            y: headerRow.height + 1
            width: hFlick.contentWidth
            height: hFlick.height - y
            clip: true
            cacheBuffer: 600
            boundsBehavior: Flickable.StopAtBounds
            model: table.catalogModel
            ScrollBar.vertical: vScroll

            delegate: Rectangle {
                id: row
                objectName: "catalogRow"

                required property int index
                required property bool isFavorite
                required property string vstName
                required property string vstFilePath
                required property string fileName
                required property string vendor
                required property string bitsTypeText
                required property string format

                width: body.width
                height: table.rowHeight
                color: rowArea.containsMouse ? Utils.white_12 : (index % 2 === 0 ? "transparent" : Utils.white_7)

                function cellText(column) {
                    switch (column) {
                    case 1: return vstName
                    case 2: return format
                    case 3: return bitsTypeText
                    case 4: return vendor === "" ? "-" : vendor
                    case 5: return fileName
                    case 6: return vstFilePath
                    }
                    return ""
                }

                Row {
                    x: table.leftMargin
                    height: parent.height
                    Repeater {
                        model: table.headerModel
                        delegate: Item {
                            required property int index
                            required property int columnWidth
                            width: columnWidth
                            height: row.height

                            Image {
                                visible: index === 0
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                sourceSize.width: 32
                                sourceSize.height: 32
                                source: row.isFavorite ? "qrc:/res/checkbox_check.svg" : "qrc:/res/checkbox_uncheck.svg"
                                opacity: row.isFavorite || rowArea.containsMouse ? 1.0 : 0.3
                            }
                            Text {
                                visible: index > 0
                                x: 6
                                width: parent.width - 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.cellText(index)
                                elide: index === 6 ? Text.ElideMiddle : Text.ElideRight
                                color: index === 6 ? Utils.white_50 : Utils.white
                                font.pixelSize: index === 6 ? 11 : 12
                                font.family: Utils.fontFamily
                            }
                        }
                    }
                }

                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: table.catalogModel.setFavorite(row.index, !row.isFavorite)
                }
            }
        }
    }

    // Sideways wheel, or the vertical wheel with Shift, scrolls the columns;
    // everything else goes on to the list. A press anywhere in the table
    // (rows or not) takes the focus from the search field and goes on too.
    MouseArea {
        anchors.fill: hFlick
        acceptedButtons: Qt.AllButtons
        onPressed: function (mouse) {
            table.pressed()
            mouse.accepted = false
        }
        onWheel: function (wheel) {
            var sideways = wheel.angleDelta.x !== 0 ? wheel.angleDelta.x
                           : ((wheel.modifiers & Qt.ShiftModifier) ? wheel.angleDelta.y : 0)
            if (sideways === 0) {
                wheel.accepted = false
                return
            }
            table.scrollSideways(sideways)
            wheel.accepted = true
        }
    }

    ScrollBar {
        id: vScroll
        orientation: Qt.Vertical
        anchors.right: parent.right
        anchors.rightMargin: 2
        y: headerRow.height + 2
        height: parent.height - y - 2
        policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        minimumSize: 12 / Math.max(1, height)
        contentItem: Rectangle {
            implicitWidth: 4
            radius: 2
            color: Utils.white_30
        }
        background: null
    }

    ScrollBar {
        id: hScroll
        orientation: Qt.Horizontal
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 2
        x: 2
        width: parent.width - 4
        policy: hFlick.contentWidth > hFlick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        contentItem: Rectangle {
            implicitHeight: 4
            radius: 2
            color: Utils.white_30
        }
        background: null
    }

    Column {
        objectName: "emptyState"
        visible: table.catalogModel !== null && table.catalogModel.count === 0
        anchors.centerIn: parent
        spacing: 12
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            sourceSize.width: 128
            sourceSize.height: 128
            source: "qrc:/res/list_empty.png"
        }
        Text {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("No matching plugins found")
            color: Utils.white_50
            font.pixelSize: 14
            font.family: Utils.fontFamily
        }
    }
}
