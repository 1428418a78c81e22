import QtQuick
import QtQuick.Window
import QtQuick.Controls
import Kelvo.Models 1.0
import Utils 1.0
import "basics"

// The applications that play audio, for one application channel: checking
// one routes its sound into the channel. One popup per channel strip, created
// hidden with it.
Window {
    id: popup

    property string inputDevice: ""
    readonly property string appIconUrl: sessionModel.firstIconUrl
    readonly property bool isActive: appIconUrl !== ""
    readonly property alias sessionModel: sessionModel
    readonly property alias listView: listView
    property bool wasActive: false
    // The model's "isCheck" role; QML cannot name enumerators that start in lower case.
    readonly property int isCheckRole: 263

    readonly property string helpUrl: (typeof languageManager !== "undefined" && languageManager
                                       && languageManager.currentLanguageCode === "en_US")
                                      ? helpUrls.english : helpUrls.chinese

    width: 320
    height: 342
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    modality: Qt.NonModal
    color: "transparent"
    visible: false

    // The help page addresses are settings of the build.
    QtObject {
        id: helpUrls
        readonly property string english: ""
        readonly property string chinese: ""
    }

    function clampToScreen(x, y) {
        var s = popup.screen
        var left = s ? s.virtualX : 0  // qmllint disable
        var top = s ? s.virtualY : 0  // qmllint disable
        var right = left + (s ? Math.min(s.width, s.desktopAvailableWidth) : popup.width)
        var bottom = top + (s ? Math.min(s.height, s.desktopAvailableHeight) : popup.height)
        return Qt.point(Math.max(left, Math.min(x, right - popup.width)),
                        Math.max(top, Math.min(y, bottom - popup.height)))
    }

    function showWindow(x, y) {
        var p = clampToScreen(x, y)
        popup.x = p.x
        popup.y = p.y
        popup.show()
        popup.raise()
        popup.requestActivate()
    }

    function openHelp() {
        if (popup.helpUrl !== "")
            Qt.openUrlExternally(popup.helpUrl)
    }

    // A click outside closes it.
    onActiveChanged: {
        if (active) {
            wasActive = true
        } else if (wasActive) {
            wasActive = false
            popup.hide()
        }
    }

    AudioSessionModel {
        id: sessionModel
    }

    Component.onCompleted: {
        if (typeof sessionManager !== "undefined" && sessionManager)
            sessionModel.connectSessionManage(sessionManager)
        sessionModel.setCurrenDevice(popup.inputDevice)
    }

    Connections {
        target: (typeof sessionManager !== "undefined") ? sessionManager : null
        ignoreUnknownSignals: true
        function onCloseAllSessionPopupsRequested(channelName) {
            if (channelName === "" || channelName !== popup.inputDevice)
                popup.hide()
        }
        function onAdminPermissionDenied() {
            adminPanel.visible = true
        }
        function onConnectionStateChanged(connected) {
            if (connected && adminPanel.visible && sessionManager.isHostUsingAdminPrivileges())
                adminHideTimer.restart()
        }
    }

    Timer {
        id: adminHideTimer
        interval: 300
        onTriggered: adminPanel.visible = false
    }

    SessionTooltip {
        id: failTip
        helpUrl: popup.helpUrl
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        radius: 4
        color: Utils.menuBgColor
        border.width: 1
        border.color: Utils.white_12

        Item {
            id: titleBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 48

            WindowDragArea {
                anchors.fill: parent
                cursorShape: Qt.ArrowCursor
                targetWindow: popup
                keepInside: function (x, y) {
                    return popup.clampToScreen(x, y)
                }
            }

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "App Settings"
                textFormat: Text.PlainText
                color: Utils.white
                font.pixelSize: 14
                font.bold: true
                font.family: Utils.fontFamily
            }

            Text {
                anchors.right: closeButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "Learn More"
                textFormat: Text.PlainText
                color: learnArea.containsMouse ? Utils.white : Utils.white_50
                font.pixelSize: 12
                font.underline: learnArea.containsMouse
                font.family: Utils.fontFamily

                MouseArea {
                    id: learnArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: popup.openHelp()
                }
            }

            ImageButton {
                id: closeButton
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                imageSrc: "qrc:/res/popup_close.png"
                hoverImageSrc: "qrc:/res/popup_close_hover.png"
                tipText: "关闭"
                onClicked: popup.hide()
            }
        }

        Text {
            id: hint
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: parent.right
            anchors.rightMargin: 24
            text: "Check the app to set the audio source input\nfor the channel."
            textFormat: Text.PlainText
            color: Utils.white_50
            font.pixelSize: 12
            font.family: Utils.fontFamily
            wrapMode: Text.Wrap
        }

        ListView {
            id: listView
            anchors.top: hint.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: 272
            clip: true
            spacing: 2
            model: sessionModel
            boundsBehavior: Flickable.StopAtBounds

            readonly property bool canScroll: count * (36 + spacing) - spacing > height
            readonly property bool atEnd: contentY + height >= contentHeight - 2

            displaced: Transition {
                NumberAnimation { properties: "x,y"; duration: 200 }
            }
            move: Transition {
                NumberAnimation { properties: "x,y"; duration: 200 }
            }

            ScrollBar.vertical: ScrollBar {
                width: 6
                policy: listView.canScroll ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            footer: Item {
                width: listView.width
                height: listView.canScroll ? 28 : 0
                Text {
                    anchors.centerIn: parent
                    text: "You've reached the bottom."
                    textFormat: Text.PlainText
                    color: Utils.white_30
                    font.pixelSize: 11
                    font.family: Utils.fontFamily
                    opacity: listView.canScroll && listView.atEnd ? 1.0 : 0.0
                    Behavior on opacity { NumberAnimation { duration: 120 } }
                }
            }

            delegate: Rectangle {
                id: row
                objectName: "sessionRow"
                width: 272
                height: 36
                radius: 4
                color: rowArea.pressed ? Utils.white_12 : (rowArea.containsMouse ? Utils.white_7 : "transparent")

                required property int index
                required property bool isCheck
                required property bool isFailed
                required property string appIcon
                required property string sessionAliasName

                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: sessionModel.setData(sessionModel.index(row.index, 0), !row.isCheck,
                                                    popup.isCheckRole)
                }

                Image {
                    id: checkBox
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    sourceSize.width: 20
                    sourceSize.height: 20
                    source: row.isCheck ? (rowArea.containsMouse ? "qrc:/res/checkbox_check_hover.svg"
                                                                 : "qrc:/res/checkbox_check.svg")
                                        : "qrc:/res/checkbox_uncheck.svg"
                    opacity: (!row.isCheck && !rowArea.containsMouse) ? 0.3 : 1.0
                }

                Image {
                    id: icon
                    anchors.left: checkBox.right
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    height: 26
                    sourceSize.width: 52
                    sourceSize.height: 52
                    smooth: true
                    source: row.appIcon !== "" ? row.appIcon : "qrc:/res/null_icon.png"
                }

                Text {
                    objectName: "sessionName"
                    anchors.left: icon.right
                    anchors.leftMargin: 10
                    anchors.right: failIcon.visible ? failIcon.left : parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    // Names come from other programs: never read them as markup.
                    text: row.sessionAliasName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Utils.white
                    font.pixelSize: 13
                    font.family: Utils.fontFamily
                }

                Image {
                    id: failIcon
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    visible: row.isFailed
                    source: "qrc:/res/load_failed.png"

                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: failTip.show(failIcon)
                        onExited: failTip.hide()
                    }
                }
            }
        }

        // Shown only when the session service lacks administrator rights.
        Item {
            id: adminPanel
            anchors.fill: listView
            visible: false

            // Made when first shown: few ever see it, and its Chinese text would
            // bring the Chinese fonts into every start.
            Loader {
                anchors.fill: parent
                active: adminPanel.visible
                sourceComponent: Item {
                    Rectangle {
                        anchors.fill: parent
                        color: "#B3000000"
                        MouseArea { anchors.fill: parent }
                    }

                    Rectangle {
                        id: adminTip
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: adminButton.top
                        anchors.bottomMargin: 10
                        width: adminTipText.implicitWidth + 20
                        height: adminTipText.implicitHeight + 12
                        radius: 4
                        color: Utils.dropDownBg
                        Text {
                            id: adminTipText
                            anchors.centerIn: parent
                            text: "使用系统音频设置功能需要授予\n管理员权限。"
                            textFormat: Text.PlainText
                            color: Utils.white_70
                            font.pixelSize: 12
                            font.family: Utils.fontFamily
                        }
                    }

                    Rectangle {
                        id: adminButton
                        anchors.centerIn: parent
                        width: adminText.implicitWidth + 24
                        height: 30
                        radius: 4
                        color: Utils.sessionButtonBgColor
                        Text {
                            id: adminText
                            anchors.centerIn: parent
                            text: "Click to authorize"
                            textFormat: Text.PlainText
                            color: Utils.windowBgColor
                            font.pixelSize: 12
                            font.family: Utils.fontFamily
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (typeof sessionManager !== "undefined" && sessionManager)
                                    sessionManager.restartWithAdmin()
                            }
                        }
                    }
                }
            }
        }
    }
}
