import QtQuick
import QtQuick.Controls
import Utils 1.0
import "../basics"

// The folder panel of the plug-in manager window: the scan button, adding and
// removing folders, and the folder list with its check boxes.
Rectangle {
    id: panel

    property var pathModel: null
    property int selectedIndex: -1
    // function (path) -> bool: a folder that cannot be selected or removed
    property var isDefaultFolder: function (path) { return false }

    readonly property alias scanButton: scanButton
    readonly property alias folderList: folderList
    readonly property alias removeButton: removeButton
    readonly property bool scanning: pathModel !== null && pathModel.scanState
    readonly property var skippedPlugins: pathModel !== null && pathModel.skippedPlugins !== undefined
                                          ? pathModel.skippedPlugins : []

    signal selectRequested(int row)
    signal pressed()
    // "Start scan" found no folder checked; the model starts nothing then.
    signal noFolderChecked()

    color: "transparent"
    border.width: 1
    border.color: Utils.white_12

    function selectable(row) {
        var info = pathModel ? pathModel.get(row) : null
        return info !== null && info.scanPath !== undefined && !isDefaultFolder(info.scanPath)  // qmllint disable type
    }

    MouseArea {
        anchors.fill: parent
        onPressed: panel.pressed()
    }

    Rectangle {
        id: scanButton
        objectName: "scanButton"
        x: 12
        y: 16
        width: 214
        height: 36
        radius: 4
        color: panel.scanning ? (scanArea.containsMouse ? "#F0656A" : "#E5484D")
                              : (scanArea.containsMouse ? "#F8C45E" : Utils.sessionButtonBgColor)

        Row {
            anchors.centerIn: parent
            spacing: 8
            Image {
                visible: !panel.scanning
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize.width: 32
                sourceSize.height: 32
                source: "qrc:/res/scan_default.png"
            }
            AnimatedImage {
                visible: panel.scanning
                playing: panel.scanning
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                source: "qrc:/res/scan.gif"
            }
            Text {
                objectName: "scanButtonText"
                anchors.verticalCenter: parent.verticalCenter
                text: panel.scanning ? qsTr("Stop scan (%1%)").arg(Math.round(panel.pathModel.scanProgress * 100))
                                     : qsTr("Start scan")
                color: panel.scanning ? Utils.white : Utils.windowBgColor
                font.pixelSize: 14
                font.bold: true
                font.family: Utils.fontFamily
            }
        }

        MouseArea {
            id: scanArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onPressed: panel.pressed()
            onClicked: {
                var start = !panel.pathModel.scanState
                panel.pathModel.scanState = start
                if (start && !panel.pathModel.scanState && panel.pathModel.checkedPaths().length === 0)
                    panel.noFolderChecked()
            }
        }
    }

    // Plug-in files the scan went on without, because they took a scan
    // worker down; the tooltip gives their full paths.
    Text {
        id: skippedText
        objectName: "skippedPluginsText"
        x: 12
        y: scanButton.y + scanButton.height + 3
        width: 214
        visible: panel.skippedPlugins.length > 0
        text: visible ? qsTr("Skipped, it stopped the scan: %1").arg(
                            panel.skippedPlugins.map(function (path) {
                                return String(path).replace(/^.*\//, "")
                            }).join(", "))
                      : ""
        elide: Text.ElideRight
        color: "#E5484D"
        font.pixelSize: 11
        font.family: Utils.fontFamily

        MouseArea {
            id: skippedArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        CustomTooltip {
            text: panel.skippedPlugins.join("\n")
            showTooltip: skippedArea.containsMouse
        }
    }

    Item {
        id: searchPathRow
        x: 12
        y: scanButton.y + scanButton.height + 20
        width: 214
        height: 24

        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Search Path")
            color: Utils.white_70
            font.pixelSize: 12
            font.family: Utils.fontFamily
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ImageButton {
                objectName: "addFolderButton"
                width: 20
                height: 20
                imageSrc: "qrc:/res/dir_add.svg"
                tipText: qsTr("Add plugin search paths")
                onCheckChanged: panel.pathModel.openFolderDialog()
            }
            ImageButton {
                id: removeButton
                objectName: "removeFolderButton"
                width: 20
                height: 20
                imageSrc: "qrc:/res/dir_remove.svg"
                tipText: qsTr("Delete plugin search paths")
                enabled: panel.selectedIndex >= 0 && panel.selectable(panel.selectedIndex)
                opacity: enabled ? 1.0 : 0.3
                onCheckChanged: {
                    panel.pathModel.removeAt(panel.selectedIndex)
                    panel.selectRequested(-1)
                }
            }
        }
    }

    ListView {
        id: folderList
        objectName: "folderList"
        x: 1
        y: searchPathRow.y + searchPathRow.height + 8
        width: parent.width - 2
        height: parent.height - y - 1
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.pathModel

        ScrollBar.vertical: ScrollBar {
            policy: folderList.contentHeight > folderList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            minimumSize: 12 / Math.max(1, folderList.height)
            contentItem: Rectangle {
                implicitWidth: 4
                radius: 2
                color: Utils.white_30
            }
            background: null
        }

        delegate: Rectangle {
            id: row

            required property int index
            required property string dirName
            required property string scanPath
            required property bool isCheck
            readonly property bool selectable: !panel.isDefaultFolder(scanPath)
            readonly property bool selected: panel.selectedIndex === index

            width: folderList.width
            height: 60
            color: selected ? Utils.sessionButtonBgColor_15 : (rowArea.containsMouse ? Utils.white_7 : "transparent")

            Rectangle {
                visible: row.selected
                width: 2
                height: parent.height
                color: Utils.sessionButtonBgColor
            }

            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: panel.pressed()
                onClicked: function (mouse) {
                    if (mouse.button === Qt.RightButton) {
                        if (!row.selectable)
                            return
                        var wasSelected = row.selected
                        panel.pathModel.removeAt(row.index)
                        if (wasSelected)
                            panel.selectRequested(-1)
                        return
                    }
                    panel.selectRequested(row.selectable ? row.index : -1)
                }
            }

            Image {
                id: checkBox
                objectName: "folderCheckBox"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                sourceSize.width: 36
                sourceSize.height: 36
                source: row.isCheck ? (checkArea.containsMouse ? "qrc:/res/checkbox_check_hover.svg"
                                                               : "qrc:/res/checkbox_check.svg")
                                    : "qrc:/res/checkbox_uncheck.svg"
                opacity: row.isCheck || checkArea.containsMouse ? 1.0 : 0.3
                MouseArea {
                    id: checkArea
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.pathModel.setPathChecked(row.index, !row.isCheck)
                }
            }

            Image {
                id: folderIcon
                anchors.left: checkBox.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                sourceSize.width: 48
                sourceSize.height: 48
                source: row.selectable ? "qrc:/res/dir_custom.svg" : "qrc:/res/dir_default.svg"
            }

            Column {
                anchors.left: folderIcon.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    width: parent.width
                    text: row.dirName
                    elide: Text.ElideRight
                    color: row.selectable ? Utils.sessionButtonBgColor : Utils.white
                    font.pixelSize: 14
                    font.bold: true
                    font.family: Utils.fontFamily
                }
                Text {
                    width: parent.width
                    text: row.scanPath
                    elide: Text.ElideMiddle
                    color: Utils.white_50
                    font.pixelSize: 11
                    font.family: Utils.fontFamily
                }
            }

            CustomTooltip {
                text: row.scanPath
                showTooltip: rowArea.containsMouse
            }
        }
    }
}
