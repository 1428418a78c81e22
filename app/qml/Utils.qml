pragma Singleton
import QtQuick

// Shared constants and helpers of every view.
QtObject {
    readonly property int mainWindowWidth: 1250
    readonly property int mainWindowHeight: 736

    readonly property color windowBgColor: "#14151B"
    readonly property color menuBgColor: "#1F2028"
    readonly property color channelBgColor: "#30313C"
    readonly property color channelLayoutBgColor: "#1F2028"
    readonly property color channelNameBgColor: "#14151B"
    readonly property color sessionButtonBgColor: "#F6B436"
    readonly property color sessionButtonBgColor_7: "#12F6B436"
    readonly property color sessionButtonBgColor_15: "#26F6B436"
    readonly property color white: "#FFFFFF"
    readonly property color white_70: "#B3FFFFFF"
    readonly property color white_50: "#80FFFFFF"
    readonly property color white_30: "#4DFFFFFF"
    readonly property color white_20: "#33FFFFFF"
    readonly property color white_16: "#29FFFFFF"
    readonly property color white_12: "#1FFFFFFF"
    readonly property color white_7: "#12FFFFFF"
    readonly property color black: "#000000"
    readonly property color primaryDark: "#303F9F"
    readonly property color accent: "#FF4081"
    readonly property color textPrimary: "#212121"
    readonly property color sliderBgColor: "#bdbebf"
    readonly property color progressBgColor: "#FFFFFF"
    readonly property color handleBgColor: "#E1E2E6"
    readonly property color handleBgColorPress: "#656dff"
    readonly property color handleBorderColor: "#14151B"
    readonly property color handleDisableColor: "#75767E"
    readonly property color sliderHBgColor: "#bdbebf"
    readonly property color progressHBgColor: "#1a95f3"
    readonly property color handleHBgColor: "#1a95f3"
    readonly property color handleHBgColorPress: "#167dcb"
    readonly property color handleBorderHColor: "#bdbebf"
    readonly property color choseItemBg: "#0E131A"
    readonly property color choseBottonBg: "#0E131A"
    readonly property color dropDownBg: "#222834"

    property string fontFamily: (typeof languageManager !== "undefined" && languageManager)
                                ? languageManager.fontFamily : "Segoe UI"

    readonly property string appSettingTipText: "Check the app to set the source input for the channel."

    // Places a window in the middle of another one (the main window); a
    // window without one stays where it is.
    function centreWindowOn(window, target) {
        if (!window || !target)
            return
        window.x = target.x + Math.floor((target.width - window.width) / 2)
        window.y = target.y + Math.floor((target.height - window.height) / 2)
    }

    function hasLanguageManager() {
        return typeof languageManager !== "undefined" && languageManager !== null
    }

    function trKey(key) {
        return hasLanguageManager() ? languageManager.trKey(key) : key
    }

    function trKeyArgs(key, args) {
        return hasLanguageManager() ? languageManager.trKeyArgs(key, args) : key
    }

    // "In 1" and "In 2" both give "In 1/2": the stereo pair a channel belongs to.
    function mergeString(channelName) {
        var name = String(channelName).trim()
        var digitAt = -1
        for (var i = 0; i < name.length; ++i) {
            var c = name.charAt(i)
            if (c >= "0" && c <= "9") {
                digitAt = i
                break
            }
        }
        if (digitAt < 0)
            return channelName
        var n = parseInt(name.substring(digitAt), 10)
        if (isNaN(n))
            return channelName
        var prefix = name.substring(0, digitAt).trim()
        var left = (n % 2 === 0) ? n - 1 : n
        return prefix + " " + left + "/" + (left + 1)
    }
}
