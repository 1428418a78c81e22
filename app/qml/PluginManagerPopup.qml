import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kelvo.Models 1.0
import Utils 1.0
import "basics"
import "pluginmanager"

// The plug-in manager window: the folders to scan with the scan button on the
// left, the catalogue of found plug-ins on the right, whose first column holds
// the check marks that offer a plug-in for insertion. It owns the scan folder
// model and the catalogue, wires them to each other and to "vstManager", and
// keeps both in "PluginManagerConfig.json" through "configManager": loaded
// once, saved whenever it hides, closes, goes away or the program quits.
Window {
    id: popup

    // Keeps the tool window on screen while the program is inactive (a scan
    // worker starting); it has to be declared with its value.
    property bool _q_macAlwaysShowToolWindow: true

    property bool leftScanPanelVisible: true
    property bool scanPanelToggleVisible: true
    property bool useDemoCatalogData: false
    property int selectedPathIndex: -1
    property bool pluginManagerStateLoaded: false
    property var vstPopupParent: null
    // The window it was made for (the main window): its transient parent
    // whenever no insert popup opens it, so that it is minimised and
    // restored with that window and stays above it.
    property var ownerWindow: null

    readonly property alias pathModel: pathModel
    readonly property alias catalogModel: catalogModel
    readonly property alias headerModel: headerModel
    readonly property alias catalogTable: catalogTable
    readonly property alias scanPanel: scanPanel
    readonly property alias searchField: searchField
    readonly property alias scanMessage: scanMessage

    readonly property bool hasConfig: typeof configManager !== "undefined" && configManager !== null
    readonly property bool hasManager: typeof vstManager !== "undefined" && vstManager !== null
    readonly property bool hasMainWindow: typeof mainWindow !== "undefined" && mainWindow !== null

    width: 964
    height: 634
    minimumWidth: 964
    minimumHeight: 634
    flags: Qt.Tool | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false
    title: qsTr("Manage Plugins")

    ScanPathListModel {
        id: pathModel
        onScanPluginFound: function (vstName, vstFilePath, fileName, vendor, format, bitsType) {
            catalogModel.appendScannedPlugin(vstName, vstFilePath, fileName, vendor, format, bitsType)
        }
        onScanFinished: catalogModel.finishScanSession()
        onCountChanged: {
            if (count <= popup.selectedPathIndex)
                popup.selectedPathIndex = -1
        }
    }

    VstCatalogListModel {
        id: catalogModel
        onPluginCheckedChanged: function (plugin, checked) {
            if (popup.hasManager)
                vstManager.setCatalogPluginChecked(plugin, checked)
        }
        Component.onCompleted: {
            if (popup.hasManager)
                vstManager.registerCatalogListModel(catalogModel)
        }
    }

    // Columns of the table; the widths live only here and are not saved.
    ListModel {
        id: headerModel
        ListElement { label: "F"; role: 257; columnWidth: 44; minWidth: 32 }
        ListElement { label: "Name"; role: 258; columnWidth: 128; minWidth: 76 }
        ListElement { label: "Format"; role: 264; columnWidth: 80; minWidth: 76 }
        ListElement { label: "Bits"; role: 262; columnWidth: 76; minWidth: 76 }
        ListElement { label: "Vendor"; role: 261; columnWidth: 76; minWidth: 76 }
        ListElement { label: "Filename"; role: 260; columnWidth: 120; minWidth: 86 }
        ListElement { label: "Path"; role: 259; columnWidth: 148; minWidth: 76 }
    }

    function retranslateHeaders() {
        var labels = [qsTr("F"), qsTr("Name"), qsTr("Format"), qsTr("Bits"), qsTr("Vendor"), qsTr("Filename"),
                      qsTr("Path")]
        for (var i = 0; i < labels.length; ++i)
            headerModel.setProperty(i, "label", labels[i])
    }

    // The default folders of the other platform: they cannot be selected or removed.
    function isDefaultFolder(path) {
        var p = String(path).replace(/\\/g, "/").toLowerCase()
        return p === "c:/program files/common files/vst3" || p === "c:/program files (x86)/common files/vst3"
    }

    function loadPluginManagerState() {
        if (pluginManagerStateLoaded)
            return
        pluginManagerStateLoaded = true
        if (!hasConfig) {
            pathModel.initDefaultPaths()
            return
        }
        var data = configManager.loadPluginManagerConfig()
        var folders = data.scanPaths || []
        var catalogue = data.catalogPlugins || []
        if (folders.length > 0)
            pathModel.importPaths(folders)
        else
            pathModel.initDefaultPaths()
        if (catalogue.length > 0)
            catalogModel.importPlugins(catalogue)
        else if (useDemoCatalogData)
            catalogModel.loadDemoPlugins()
        if (hasManager)
            vstManager.syncCheckedCatalogPlugins(catalogModel.exportCheckedPlugins())
    }

    function savePluginManagerState() {
        if (!pluginManagerStateLoaded || !hasConfig)
            return
        configManager.savePluginManagerConfig(pathModel.exportPaths(), catalogModel.exportPlugins())
    }

    // The usable part of a screen: the screen itself, cut to the desktop's
    // available size.
    function availableArea(s) {
        if (!s)
            return null
        return Qt.rect(s.virtualX, s.virtualY, Math.min(s.width, s.desktopAvailableWidth),
                       Math.min(s.height, s.desktopAvailableHeight))
    }

    function keepInside(x, y, area) {
        if (!area)
            return Qt.point(x, y)
        var nx = Math.max(area.x, Math.min(x, area.x + area.width - popup.width))
        var ny = Math.max(area.y, Math.min(y, area.y + area.height - popup.height))
        return Qt.point(nx, ny)
    }

    function showWindow(posX, posY, fromMenuBar, parentWindow) {
        scanPanelToggleVisible = true
        leftScanPanelVisible = fromMenuBar === true
        loadPluginManagerState()
        popup.transientParent = parentWindow ? parentWindow : ownerWindow
        vstPopupParent = parentWindow ? parentWindow : null

        if (!popup.visible) {
            var main = hasMainWindow ? mainWindow : null
            var area = availableArea(main && main.screen ? main.screen : popup.screen)
            var x = 0
            var y = 0
            if (posX !== undefined && posY !== undefined && posX !== null && posY !== null) {
                x = posX
                y = posY
            } else if (fromMenuBar === true && main) {
                x = main.x + (main.width - popup.width) / 2
                y = main.y + (main.height - popup.height) / 2
            } else if (area) {
                x = area.x + (area.width - popup.width) / 2
                y = area.y + (area.height - popup.height) / 2
            }
            var p = keepInside(Math.round(x), Math.round(y), area)
            popup.x = p.x
            popup.y = p.y
        }
        if (useDemoCatalogData && catalogModel.count === 0)
            catalogModel.loadDemoPlugins()
        popup.show()
        popup.raise()
        popup.requestActivate()
    }

    function clearSearchFocus() {
        if (searchField.activeFocus)
            contentRoot.forceActiveFocus()
    }

    onVisibleChanged: {
        if (visible)
            return
        savePluginManagerState()
        if (vstPopupParent) {
            if (typeof vstPopupParent.suppressStayOnTop === "function")
                vstPopupParent.suppressStayOnTop(false)
            vstPopupParent = null
        }
    }

    Component.onCompleted: {
        ownerWindow = transientParent
        retranslateHeaders()
        loadPluginManagerState()
    }
    Component.onDestruction: savePluginManagerState()

    Connections {
        target: Qt.application
        function onAboutToQuit() { popup.savePluginManagerState() }
    }

    Connections {
        target: popup.hasManager ? vstManager : null
        function onCloseAllVstPopupsRequested(channelName) {
            if (channelName === "")
                popup.hide()
        }
    }

    Connections {
        target: (typeof languageManager !== "undefined" && languageManager) ? languageManager : null
        function onLanguageChanged() { popup.retranslateHeaders() }
    }

    Rectangle {
        id: contentRoot
        objectName: "pluginManagerContent"
        anchors.fill: parent
        color: Utils.windowBgColor
        radius: 8
        border.width: 1
        border.color: Utils.white_20
        focus: true

        // Title bar: drags the window.
        Item {
            id: titleBar
            objectName: "pluginManagerTitleBar"
            x: 1
            y: 1
            width: parent.width - 2
            height: 48

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Manage Plugins")
                color: Utils.white
                font.pixelSize: 16
                font.bold: true
                font.family: Utils.fontFamily
            }

            WindowDragArea {
                id: dragArea
                objectName: "pluginManagerDragArea"
                anchors.fill: parent
                cursorShape: Qt.ArrowCursor
                targetWindow: popup
                keepInside: function (x, y) {
                    return popup.keepInside(x, y, popup.availableArea(popup.screen))
                }
                onPressedAt: popup.clearSearchFocus()
            }

            ImageButton {
                id: closeButton
                objectName: "pluginManagerClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                imageSrc: "qrc:/res/popup_close.png"
                hoverImageSrc: "qrc:/res/popup_close_hover.png"
                tipText: "关闭"
                onCheckChanged: {
                    popup.savePluginManagerState()
                    popup.hide()
                }
            }
        }

        Rectangle {
            x: 1
            y: titleBar.y + titleBar.height
            width: parent.width - 2
            height: 1
            color: Utils.white_12
        }

        PluginScanPanel {
            id: scanPanel
            objectName: "pluginScanPanel"
            visible: popup.leftScanPanelVisible
            x: 1
            y: titleBar.y + titleBar.height + 1
            width: 238
            height: bottomBar.y - y
            pathModel: pathModel
            selectedIndex: popup.selectedPathIndex
            isDefaultFolder: popup.isDefaultFolder
            onSelectRequested: function (row) { popup.selectedPathIndex = row }
            onPressed: popup.clearSearchFocus()
            onNoFolderChecked: scanMessage.open("remind", qsTr("No folder is checked. Check a folder to scan."))
        }

        PluginCatalogTable {
            id: catalogTable
            objectName: "pluginCatalogTable"
            // Over the panel's border by one pixel, so the two share one line.
            x: popup.leftScanPanelVisible ? scanPanel.x + scanPanel.width - 1 : 1
            y: scanPanel.y
            width: parent.width - 1 - x
            height: bottomBar.y - y
            catalogModel: catalogModel
            headerModel: headerModel
            onPressed: popup.clearSearchFocus()
        }

        // Bottom bar: panel toggle, count and search.
        Item {
            id: bottomBar
            objectName: "pluginManagerBottomBar"
            x: 1
            y: parent.height - height - 1
            width: parent.width - 2
            height: 44

            Rectangle {
                width: parent.width
                height: 1
                color: Utils.white_12
            }

            MouseArea {
                anchors.fill: parent
                onPressed: popup.clearSearchFocus()
            }

            Row {
                id: toggleRow
                objectName: "scanPanelToggle"
                visible: popup.scanPanelToggleVisible
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                ImageButton {
                    id: toggleImage
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    imageSrc: popup.leftScanPanelVisible ? "qrc:/res/hide_default.png" : "qrc:/res/show_default.png"
                    hoverImageSrc: popup.leftScanPanelVisible ? "qrc:/res/hide_hover.png" : "qrc:/res/show_hover.png"
                    onCheckChanged: popup.leftScanPanelVisible = !popup.leftScanPanelVisible
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: popup.leftScanPanelVisible ? qsTr("Collapse Scan") : qsTr("Expand Scan")
                    color: toggleImage.hovered || toggleText.containsMouse ? Utils.sessionButtonBgColor : Utils.white_70
                    font.pixelSize: 12
                    font.family: Utils.fontFamily
                    MouseArea {
                        id: toggleText
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: popup.leftScanPanelVisible = !popup.leftScanPanelVisible
                    }
                }
            }

            Text {
                id: countText
                objectName: "pluginCountText"
                anchors.left: popup.scanPanelToggleVisible ? toggleRow.right : parent.left
                anchors.leftMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                text: (catalogModel.count === catalogModel.totalCount
                       ? qsTr("%1 ").arg(catalogModel.count)
                       : qsTr("%1 / %2 ").arg(catalogModel.count).arg(catalogModel.totalCount)) + qsTr("Plugins")
                color: Utils.white_70
                font.pixelSize: 12
                font.family: Utils.fontFamily
            }

            TextField {
                id: searchField
                objectName: "pluginSearchField"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 188
                height: 32
                leftPadding: 32
                rightPadding: 8
                placeholderText: qsTr("Find")
                placeholderTextColor: Utils.white_30
                color: Utils.white
                font.pixelSize: 12
                font.family: Utils.fontFamily
                selectByMouse: true
                verticalAlignment: TextInput.AlignVCenter
                onTextChanged: searchTimer.restart()
                Keys.onEscapePressed: popup.clearSearchFocus()

                background: Rectangle {
                    radius: 4
                    color: Utils.white_7
                    border.width: 1
                    border.color: searchField.activeFocus ? Utils.sessionButtonBgColor
                                                          : (searchField.hovered ? Utils.white_30 : Utils.white_12)
                    Image {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        sourceSize.width: 28
                        sourceSize.height: 28
                        source: "qrc:/res/find_icon.png"
                    }
                }

                // A word typed quickly filters once.
                Timer {
                    id: searchTimer
                    interval: 200
                    onTriggered: catalogModel.filterText = searchField.text
                }
            }
        }

        // What the scan button has to tell, over everything else.
        Message {
            id: scanMessage
            objectName: "scanMessage"
            z: 999
            x: (parent.width - width) / 2
        }
    }
}
