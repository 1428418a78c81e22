import QtQuick
import QtQuick.Controls
import Utils 1.0
import "basics"

// One channel strip: the channel icon (its all-mute), the editable name, the
// meter, the stream and chat faders, the link and the two bus mutes, and the
// button that opens the channel's plug-ins (hardware inputs) or its
// applications (application channels). It holds no mixer state: its user
// sets every value from the channel model and turns the changes into calls.
Rectangle {
    id: strip

    property string uniqueId: ""
    property bool m_isVirtual: false

    property alias leftValue: level.m_leftValue
    property alias rightValue: level.m_rightValue
    property alias streamValue: volume.m_streamValue
    property alias monitorValue: volume.m_monitorValue
    property alias volumeDragging: volume.m_dragging
    // The name shown; changes only when an edit is committed.
    property string m_channelName: ""
    // All-muted.
    property alias channelEnable: channelIcon.checked
    property alias iconMutedSrc: channelIcon.imageSrc
    property alias iconMutedHoverSrc: channelIcon.hoverImageSrc
    property alias iconNormalSrc: channelIcon.un_imageSrc
    property alias iconNormalHoverSrc: channelIcon.un_imageSrcHover
    property alias soloChecked: soloButton.checked
    property alias linkChecked: linkButton.checked
    property alias streamMuteChecked: streamMuteButton.checked
    property alias chatMuteChecked: chatMuteButton.checked
    property alias leftLevelVisible: level.leftVisible
    property alias rightLevelVisible: level.rightVisible
    property alias stereoVisible: stereoIcon.visible

    // Popup kinds as WidgetContainer.closeOtherPopups takes them.
    readonly property int popup_ControlPanel: 1
    readonly property int popup_SessionPopup: 3
    readonly property int popup_VstPopup: 4

    // The insert popup of a hardware input: "qrc:/VstPopup.qml" (a window
    // with `inputDevice`, `deviceType`, `isActive` and `showWindow(x, y)`),
    // set by the strip's user; while empty the button opens nothing.
    property string vstPopupSource: ""

    readonly property var popup: m_isVirtual ? sessionPopupLoader.item : vstPopupLoader.item
    readonly property bool popupActive: popup ? popup.isActive === true : false

    signal removeClicked()

    implicitWidth: 144
    implicitHeight: 420
    radius: 4
    color: Utils.channelBgColor

    // The services, null where the window runs without them.
    readonly property var container: typeof widgetContainer !== "undefined" ? widgetContainer : null
    readonly property var sessions: typeof sessionManager !== "undefined" ? sessionManager : null
    readonly property var plugins: typeof vstManager !== "undefined" ? vstManager : null
    readonly property var manager: typeof audioManager !== "undefined" ? audioManager : null

    // The strip's pictures, chosen once from the channel name.
    function chooseIcons(name) {
        var base = ""
        var muted = "in_icon"
        if (name.indexOf("OTG") >= 0) {
            base = "otg_icon"
            muted = "otg_icon"
        } else if (name.indexOf("In") >= 0 && name.indexOf("1") >= 0) {
            base = "in1_icon"
        } else if (name.indexOf("In") >= 0 && name.indexOf("2") >= 0) {
            base = "in2_icon"
        } else if (name.indexOf("Playback") >= 0 && name.indexOf("1") >= 0) {
            base = muted = "playback1_icon"
        } else if (name.indexOf("Playback") >= 0 && name.indexOf("3") >= 0) {
            base = muted = "playback3_icon"
        } else if (name.indexOf("Playback") >= 0 && name.indexOf("5") >= 0) {
            base = muted = "playback5_icon"
        } else {
            return
        }
        iconMutedSrc = "qrc:/res/" + muted + "_disable.svg"
        iconMutedHoverSrc = "qrc:/res/" + muted + "_disable_hover.svg"
        iconNormalSrc = "qrc:/res/" + base + ".svg"
        iconNormalHoverSrc = "qrc:/res/" + base + "_hover.svg"
    }

    // Set from here, not bound: an edit in the field must not lose the link.
    onM_channelNameChanged: {
        if (!aliasField.activeFocus)
            aliasField.text = m_channelName
    }

    property bool iconsChosen: false
    onUniqueIdChanged: {
        if (!iconsChosen && uniqueId !== "") {
            iconsChosen = true
            chooseIcons(uniqueId)
        }
    }

    function togglePopup() {
        var p = strip.popup
        if (p && p.visible) {
            p.hide()
            return
        }
        if (m_isVirtual) {
            if (container)
                container.closeOtherPopups(popup_SessionPopup)
            if (sessions)
                sessions.closeAllSessionPopups(uniqueId)
        } else {
            if (container)
                container.closeOtherPopups(popup_VstPopup)
            if (plugins)
                plugins.closeAllVstPopups(uniqueId)
        }
        if (!p)
            return
        // After the closing calls have run: the popup's bottom edge on the
        // button's top.
        Qt.callLater(function () {  // qmllint disable type
            var corner = sessionButton.mapToGlobal(0, 0)
            p.showWindow(corner.x, corner.y - p.height)
        })
    }

    HoverHandler {
        id: stripHover
    }

    ImageButton {
        id: removeButton
        objectName: "removeButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: 16
        height: 16
        visible: stripHover.hovered
        imageSrc: "qrc:/res/strip_remove_hover.svg"
        un_imageSrc: "qrc:/res/strip_remove.svg"
        checked: hovered
        tipText: qsTr("clear")
        onClicked: strip.removeClicked()
    }

    Image {
        id: stereoIcon
        objectName: "stereoIcon"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 8
        width: 22
        height: 14
        sourceSize.width: width
        sourceSize.height: height
        source: "qrc:/res/stereo_icon.svg"
        visible: false
        HoverHandler { id: stereoHover }
        CustomTooltip {
            text: qsTr("Stereo")
            showTooltip: stereoHover.hovered
        }
    }

    ImageButton {
        id: channelIcon
        objectName: "channelIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 22
        width: 36
        height: 36
        checked: false
        checkEnable: true
        tipText: checked ? qsTr("Unmute") : qsTr("Mute")
    }

    CustomTextField {
        id: aliasField
        objectName: "aliasField"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 64
        width: 92
        height: 24
        font.pixelSize: 12
        font.bold: false

        property string textOnFocus: ""

        onActiveFocusChanged: {
            if (activeFocus) {
                textOnFocus = text
            } else if (text.trim() === "") {
                text = textOnFocus
            } else {
                strip.m_channelName = text
                text = strip.m_channelName
            }
        }
        onAccepted: focus = false
    }

    ChannelLevel {
        id: level
        objectName: "channelLevel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 100
        width: 88
    }

    // Solo is not offered; the button only keeps the row's flag.
    ImageButton {
        id: soloButton
        visible: false
        checked: false
        checkEnable: true
    }

    VolumeSlider {
        id: volume
        objectName: "volumeSlider"
        anchors.horizontalCenter: parent.horizontalCenter
        // Where a stereo meter ends, so mono and stereo faders line up.
        y: level.y + 2 * level.levelHeight + level.spacing + 18
        height: Math.max(40, buttonRow.y - 12 - y)
        m_streamEnabled: !strip.channelEnable
        m_monitorEnabled: !strip.channelEnable
        m_isLink: strip.linkChecked
    }

    Row {
        id: buttonRow
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: sessionButton.top
        anchors.bottomMargin: 10
        spacing: 6

        ImageButton {
            id: streamMuteButton
            objectName: "streamMuteButton"
            width: 32
            height: 32
            checked: false
            checkEnable: true
            enabled: !strip.channelEnable
            imagePadding: 7
            imageSrc: "qrc:/res/stream_icon.svg"
            backgroundColor: Utils.white_7
            hoverBackgroundColor: Utils.white_12
            checkedBackgroundColor: "#F84A4B"
            tipText: checked ? qsTr("Unmute") : qsTr("Mute")
        }

        ImageButton {
            id: linkButton
            objectName: "linkButton"
            width: 32
            height: 32
            checked: false
            checkEnable: true
            enabled: !strip.channelEnable
            imagePadding: 7
            imageSrc: "qrc:/res/link_on.svg"
            un_imageSrc: "qrc:/res/link_off.svg"
            backgroundColor: Utils.white_7
            hoverBackgroundColor: Utils.white_12
            checkedBackgroundColor: "#1A576EF6"
            tipText: checked ? qsTr("Unlink") : qsTr("Link")
        }

        ImageButton {
            id: chatMuteButton
            objectName: "chatMuteButton"
            width: 32
            height: 32
            checked: false
            checkEnable: true
            enabled: !strip.channelEnable
            imagePadding: 7
            imageSrc: "qrc:/res/chat_icon.svg"
            backgroundColor: Utils.white_7
            hoverBackgroundColor: Utils.white_12
            checkedBackgroundColor: "#F84A4B"
            tipText: checked ? qsTr("Unmute") : qsTr("Mute")
        }
    }

    CustomButton {
        id: sessionButton
        objectName: "sessionButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: 112
        height: 32
        enabled: !strip.channelEnable
        opacity: enabled ? 1.0 : 0.4
        fontSize: 12
        textColor: Utils.white_70
        backgroundColor: Utils.white_7
        imageWidth: 20
        imageHeight: 20
        imageOnly: strip.m_isVirtual ? strip.popupActive : true
        buttonText: strip.m_isVirtual && !strip.popupActive ? qsTr("No Application") : ""
        imageSrc: strip.m_isVirtual ? (strip.popupActive ? strip.popup.appIconUrl : "")
                                    : (strip.popupActive ? "qrc:/res/vst_icon_enable.svg"
                                                         : "qrc:/res/vst_icon_disable.svg")
        tipText: strip.m_isVirtual ? qsTr("App Settings") : qsTr("VST Plugin")
        onClicked: strip.togglePopup()
    }

    // The application list of an application channel, created hidden with
    // the strip so the button can show the first routed application.
    Loader {
        id: sessionPopupLoader
        objectName: "sessionPopupLoader"
        x: sessionButton.x
        y: sessionButton.y
        active: strip.m_isVirtual && strip.uniqueId !== ""
        sourceComponent: Component {
            SessionPopup {
                inputDevice: strip.uniqueId
            }
        }
    }

    Loader {
        id: vstPopupLoader
        objectName: "vstPopupLoader"
        x: sessionButton.x
        y: sessionButton.y
        active: !strip.m_isVirtual && strip.uniqueId !== "" && strip.vstPopupSource !== ""
        source: strip.vstPopupSource
        onLoaded: {
            item.inputDevice = Qt.binding(function () { return strip.uniqueId })
            if (strip.manager)
                item.deviceType = Qt.binding(function () { return strip.manager.currentDevice })
        }
    }

    // Plug-ins switched on or off in the insert popup.
    Connections {
        target: strip.m_isVirtual ? null : vstPopupLoader.item
        ignoreUnknownSignals: true
        function onIsActiveChanged() {
            var active = vstPopupLoader.item.isActive === true  // qmllint disable
            if (strip.manager)
                strip.manager.setChannelVstState(strip.uniqueId, active)
            // The relay comes with the window integration.
            if (strip.container && typeof strip.container.setMicMute === "function")
                strip.container.setMicMute(strip.uniqueId, active)
        }
    }
}
