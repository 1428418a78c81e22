import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Utils 1.0
import "basics"

// About and program update: the running version on a splash, or, when a
// newer version is offered, its release notes and the Update button that
// downloads and installs it through the download window.
Window {
    id: popup

    property var appVersionManager: null
    property bool showUpdateLayout: false
    property string currentVersion: "V1.0.0"
    property string updatedVersion: "1.0.0"
    property string updateDescription: ""
    property bool isLanguageEnglish: true
    property var downloadProgressWindow: null

    signal upgradeClicked()

    // Texts and addresses of the build.
    readonly property string wordMarkFirst: "TONE"
    readonly property string wordMarkSecond: "BENCH"
    readonly property string sloganText: "Your voice, your mix, your stream."
    readonly property string noticeText: "Copyright © Kelvo. All rights reserved."
    readonly property string faqSiteEnglish: "https://faq.kelvo.example"
    readonly property string faqSiteChinese: "https://faq-cn.kelvo.example"

    // Handlers this popup connected to a manager, so they can be removed again.
    property var languageManagerConnected: null
    property var downloadManagerConnected: null
    property var downloadComponent: null

    function languageHandler() {
        if (popup.languageManagerConnected)
            popup.languageManagerConnected.checkForUpdates()
    }
    function progressHandler() {
        if (popup.downloadProgressWindow && popup.downloadManagerConnected)
            popup.downloadProgressWindow.setProgress(popup.downloadManagerConnected.downloadProgress)
    }
    function finishedHandler() {
        if (popup.downloadManagerConnected)
            popup.downloadManagerConnected.installUpdate()
    }
    // The failure stays in the download window, brought back into view if it
    // was minimised, until the user closes it or starts again.
    function errorHandler(error) {
        console.log("Download error:", error)
        var window = popup.downloadProgressWindow
        if (!window)
            return
        window.showError(error)
        if (!window.visible || window.visibility === Window.Minimized)
            window.showNormal()
        window.raise()
    }

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false
    width: showUpdateLayout ? 512 : 580
    height: showUpdateLayout ? 426 : 400

    // The mirrors follow the manager while there is one and keep their last
    // values without it.
    function copyFromManager() {
        var manager = popup.appVersionManager
        if (!manager)
            return
        popup.showUpdateLayout = manager.showUpdateLayout
        popup.currentVersion = manager.currentVersion
        popup.updatedVersion = manager.latestVersion
        popup.updateDescription = manager.updateDescription
        popup.isLanguageEnglish = manager.isLanguageEnglish
    }
    onAppVersionManagerChanged: copyFromManager()

    Binding {
        target: popup; property: "showUpdateLayout"; restoreMode: Binding.RestoreNone
        when: !!popup.appVersionManager
        value: popup.appVersionManager ? popup.appVersionManager.showUpdateLayout : false
    }
    Binding {
        target: popup; property: "currentVersion"; restoreMode: Binding.RestoreNone
        when: !!popup.appVersionManager
        value: popup.appVersionManager ? popup.appVersionManager.currentVersion : ""
    }
    Binding {
        target: popup; property: "updatedVersion"; restoreMode: Binding.RestoreNone
        when: !!popup.appVersionManager
        value: popup.appVersionManager ? popup.appVersionManager.latestVersion : ""
    }
    Binding {
        target: popup; property: "updateDescription"; restoreMode: Binding.RestoreNone
        when: !!popup.appVersionManager
        value: popup.appVersionManager ? popup.appVersionManager.updateDescription : ""
    }
    Binding {
        target: popup; property: "isLanguageEnglish"; restoreMode: Binding.RestoreNone
        when: !!popup.appVersionManager
        value: popup.appVersionManager ? popup.appVersionManager.isLanguageEnglish : true
    }

    Component.onCompleted: {
        copyFromManager()
        Qt.callLater(function () {  // qmllint disable type
            if (!popup.transientParent && typeof mainWindow !== "undefined" && mainWindow)
                popup.transientParent = mainWindow
        })
        if (popup.appVersionManager) {
            popup.languageManagerConnected = popup.appVersionManager
            popup.appVersionManager.isLanguageEnglishChanged.connect(popup.languageHandler)
        }
    }

    Component.onDestruction: {
        if (popup.languageManagerConnected) {
            popup.languageManagerConnected.isLanguageEnglishChanged.disconnect(popup.languageHandler)
            popup.languageManagerConnected = null
        }
        disconnectDownloadHandlers()
        if (popup.downloadProgressWindow) {
            popup.downloadProgressWindow.close()
            popup.downloadProgressWindow.destroy()
            popup.downloadProgressWindow = null
        }
        popup.downloadComponent = null
    }

    function disconnectDownloadHandlers() {
        var manager = popup.downloadManagerConnected
        if (!manager)
            return
        manager.downloadProgressChanged.disconnect(popup.progressHandler)
        manager.downloadFinished.disconnect(popup.finishedHandler)
        manager.downloadError.disconnect(popup.errorHandler)
        popup.downloadManagerConnected = null
    }

    function connectDownloadHandlers() {
        var manager = popup.appVersionManager
        if (!manager)
            return
        popup.downloadManagerConnected = manager
        manager.downloadProgressChanged.connect(popup.progressHandler)
        manager.downloadFinished.connect(popup.finishedHandler)
        manager.downloadError.connect(popup.errorHandler)
    }

    // In the middle of the main window (the popup's transient parent), placed
    // after the popup has closed: a change of the transient parent's
    // visibility can put a hidden child back where it was shown last.
    function showDownloadWindow() {
        var anchor = popup.transientParent
        if (!anchor && typeof mainWindow !== "undefined")
            anchor = mainWindow
        popup.close()
        Utils.centreWindowOn(popup.downloadProgressWindow, anchor)
        popup.downloadProgressWindow.show()
    }

    // Each download signal has at most one handler of this popup, and a
    // window shown again is wired like a new one.
    function createDownloadWindow() {
        disconnectDownloadHandlers()
        if (popup.downloadProgressWindow) {
            popup.downloadProgressWindow.appVersionManager = popup.appVersionManager
            popup.downloadProgressWindow.clearError()
            connectDownloadHandlers()
            if (popup.appVersionManager)
                popup.downloadProgressWindow.setProgress(popup.appVersionManager.downloadProgress)
            showDownloadWindow()
            return true
        }
        popup.downloadComponent = Qt.createComponent("DownloadProgressWindow.qml")
        if (popup.downloadComponent.status !== Component.Ready) {
            console.log("Failed to create download progress window:", popup.downloadComponent.errorString())
            return false
        }
        popup.downloadProgressWindow = popup.downloadComponent.createObject(popup, {
            "transientParent": popup,
            "appVersionManager": popup.appVersionManager
        })
        if (popup.appVersionManager) {
            popup.downloadProgressWindow.setProgress(0.0)
            connectDownloadHandlers()
        }
        showDownloadWindow()
        return true
    }

    function onUpdateClicked() {
        popup.upgradeClicked()
        var manager = popup.appVersionManager
        if (!manager)
            return
        if (manager.isDownloading) {
            if (!popup.downloadProgressWindow) {
                createDownloadWindow()
            } else {
                popup.downloadProgressWindow.appVersionManager = manager
                showDownloadWindow()
            }
            return
        }
        // The window and its handlers come first: a download that ends at
        // once (a package from this run, or a refusal) is then answered by
        // them, instead of leaving a ring that never moves.
        if (createDownloadWindow())
            manager.startDownload()
    }

    Rectangle {
        anchors.fill: parent
        color: "#14151B"
        border.width: 1
        border.color: Utils.white_16
        radius: 4
    }

    // Splash: no update on offer.
    Item {
        id: splashLayout
        objectName: "splashLayout"
        anchors.fill: parent
        visible: !popup.showUpdateLayout
        clip: true

        // Inside the border, so the window's outline stays whole.
        Item {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 2
            clip: true
            Image {
                width: parent.width
                height: 350
                y: -50
                source: "qrc:/res/update_mask.png"
                fillMode: Image.PreserveAspectCrop
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 0

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Image {
                    width: 76
                    height: 76
                    sourceSize.width: 152
                    sourceSize.height: 152
                    source: "qrc:/res/logo_beta.png"
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: popup.wordMarkFirst
                        color: "#F6B436"
                        font.pixelSize: 42
                        font.weight: Font.ExtraBold
                        font.family: Utils.fontFamily
                    }
                    Text {
                        text: popup.wordMarkSecond
                        color: Utils.white_30
                        font.pixelSize: 42
                        font.weight: Font.Thin
                        font.family: Utils.fontFamily
                    }
                }
            }
            Item { width: 1; height: 20 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: popup.sloganText
                color: Utils.white
                font.bold: true
                font.pixelSize: 16
                font.family: Utils.fontFamily
            }
            Item { width: 1; height: 80 }
            Text {
                objectName: "splashVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Version: ") + popup.currentVersion
                textFormat: Text.PlainText
                color: Utils.white_70
                font.pixelSize: 14
                font.family: Utils.fontFamily
            }
            Item { width: 1; height: 30 }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: popup.width - 120
                height: 1
                color: Utils.white_12
            }
            Item { width: 1; height: 20 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: popup.noticeText
                color: Utils.white_50
                font.pixelSize: 13
                font.family: Utils.fontFamily
            }
        }
    }

    // An update is on offer.
    Column {
        id: updateLayout
        objectName: "updateLayout"
        visible: popup.showUpdateLayout
        x: 40
        y: 70
        width: parent.width - 80
        height: parent.height - 70 - 24
        spacing: 0

        Row {
            id: headerRow
            width: parent.width
            spacing: 16
            Image {
                width: 72
                height: 72
                sourceSize.width: 152
                sourceSize.height: 152
                source: "qrc:/res/logo_beta.png"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 72 - 16
                spacing: 8
                Text {
                    text: qsTr("Tonebench")
                    color: Utils.white
                    font.bold: true
                    font.pixelSize: 20
                    font.family: Utils.fontFamily
                }
                Item {
                    width: parent.width
                    height: Math.max(currentVersionText.implicitHeight, changeLogButton.height)
                    Text {
                        id: currentVersionText
                        objectName: "currentVersionText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Current Version:  ") + popup.currentVersion
                        textFormat: Text.PlainText
                        color: Utils.white_50
                        font.pixelSize: 14
                        font.family: Utils.fontFamily
                    }
                    Row {
                        id: changeLogButton
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            sourceSize.width: 32
                            sourceSize.height: 32
                            source: "qrc:/res/change_log.png"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Change Log")
                            color: changeLogArea.containsMouse ? "#7C8CFF" : "#576EF6"
                            font.pixelSize: 14
                            font.family: Utils.fontFamily
                        }
                    }
                    MouseArea {
                        id: changeLogArea
                        anchors.fill: changeLogButton
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            var site = popup.isLanguageEnglish ? popup.faqSiteEnglish : popup.faqSiteChinese
                            if (site !== "")
                                Qt.openUrlExternally(site + "/docs/Release_Log")
                        }
                    }
                }
            }
        }

        Item { width: 1; height: 24 }
        Rectangle {
            width: parent.width
            height: 1
            color: Utils.white_12
        }
        Item { width: 1; height: 24 }

        Row {
            id: versionRow
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: "#2FD4B3"
            }
            Text {
                objectName: "updatedVersionText"
                text: qsTr("Updated Version: ") + popup.updatedVersion
                textFormat: Text.PlainText
                color: Utils.white
                font.bold: true
                font.pixelSize: 14
                font.family: Utils.fontFamily
            }
        }

        Item { width: 1; height: 12 }

        Flickable {
            id: notesView
            width: parent.width
            height: updateLayout.height - headerRow.height - 24 - 1 - 24 - versionRow.height - 12
                    - 24 - updateButton.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: notesText.implicitHeight

            Text {
                id: notesText
                objectName: "notesText"
                width: notesView.width - 12
                text: popup.updateDescription
                // The notes come from the update server over plain HTTP:
                // never rendered as markup (no remote images, no links).
                textFormat: Text.PlainText
                color: Utils.white_70
                font.pixelSize: 14
                font.family: Utils.fontFamily
                lineHeight: 1.6
                wrapMode: Text.Wrap
            }

            ScrollBar.vertical: ScrollBar {
                id: notesBar
                policy: ScrollBar.AsNeeded
                width: 6
                padding: 0
                readonly property bool active_: notesBar.hovered || notesBar.pressed
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    visible: notesBar.size < 1.0
                    color: notesBar.active_ ? Utils.white_30 : Utils.white_16
                    opacity: (notesView.moving || notesBar.active_) ? 1.0 : 0.5
                    Behavior on color { ColorAnimation { duration: 150 } }
                    Behavior on opacity { NumberAnimation { duration: 150 } }
                }
                background: Item {}
            }
        }

        Item { width: 1; height: 24 }

        Rectangle {
            id: updateButton
            objectName: "updateButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 124
            height: 40
            radius: 20
            enabled: !!popup.appVersionManager && popup.appVersionManager.networkAvailable
            color: !enabled ? "#30313C" : (updateArea.containsMouse ? "#6366F1" : "#576EF6")
            Behavior on color { ColorAnimation { duration: 150 } }

            Text {
                anchors.centerIn: parent
                text: qsTr("Update")
                color: updateButton.enabled ? Utils.white : Utils.white_50
                font.pixelSize: 16
                font.weight: Font.Medium
                font.family: Utils.fontFamily
            }
            MouseArea {
                id: updateArea
                anchors.fill: parent
                hoverEnabled: true
                enabled: updateButton.enabled
                cursorShape: Qt.PointingHandCursor
                onClicked: popup.onUpdateClicked()
            }
        }
    }

    // Title bar: drawn over both layouts.
    Item {
        x: 0
        y: 0
        width: parent.width
        height: 40

        WindowDragArea {
            anchors.fill: parent
            targetWindow: popup
        }
        Text {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: popup.showUpdateLayout
            text: qsTr("Version Update")
            color: Utils.white
            font.bold: true
            font.pixelSize: 14
            font.family: Utils.fontFamily
        }
        ImageButton {
            objectName: "popupCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 12
            width: 24
            height: 24
            imageSrc: "qrc:/res/popup_close.png"
            hoverImageSrc: "qrc:/res/popup_close_hover.png"
            tipText: qsTr("关闭")
            onCheckChanged: popup.close()
        }
    }
}
