import QtQuick
import "basics"

// The stream and chat faders of a strip (stream left, chat right). Linked,
// the fader not held follows the held one by the same movement since the
// press, within 0..100; when it hits a limit, the held fader's start moves
// along so that turning back moves the other one at once.
Row {
    id: pair

    property real m_streamValue: 100
    property real m_monitorValue: 100
    property bool m_streamEnabled: true
    property bool m_monitorEnabled: true
    property bool m_isLink: false
    // True while a fader is held.
    property bool m_dragging: false
    property real m_streamStartValue: 0
    property real m_monitorStartValue: 0
    // "stream" or "monitor" while held.
    property string activeSlider: ""
    // Set while the follower is moved from here, not by the user.
    property bool followGuard: false

    readonly property alias streamSlider: streamSlider
    readonly property alias monitorSlider: monitorSlider

    spacing: 28

    function pressed(which) {
        m_streamStartValue = streamSlider.value
        m_monitorStartValue = monitorSlider.value
        activeSlider = which
        m_dragging = true
    }

    function released() {
        m_dragging = false
        activeSlider = ""
    }

    function follow(which) {
        if (followGuard || !m_isLink || activeSlider !== which)
            return
        var leader = which === "stream" ? streamSlider : monitorSlider
        var follower = which === "stream" ? monitorSlider : streamSlider
        var leaderStart = which === "stream" ? m_streamStartValue : m_monitorStartValue
        var followerStart = which === "stream" ? m_monitorStartValue : m_streamStartValue
        var wanted = followerStart + (leader.value - leaderStart)
        var limited = Math.max(0, Math.min(100, wanted))
        if (limited !== wanted) {
            var start = leader.value - (limited - followerStart)
            if (which === "stream")
                m_streamStartValue = start
            else
                m_monitorStartValue = start
        }
        followGuard = true
        follower.value = limited
        followGuard = false
    }

    onM_streamValueChanged: streamSlider.value = m_streamValue
    onM_monitorValueChanged: monitorSlider.value = m_monitorValue

    VerticalSlider {
        id: streamSlider
        objectName: "streamSlider"
        height: pair.height
        valueIndicatorPosition: "left"
        enabled: pair.m_streamEnabled
        opacity: enabled ? 1.0 : 0.4
        value: 100
        onMousePressed: pair.pressed("stream")
        onMouseReleased: pair.released()
        onValueChanged: {
            pair.m_streamValue = value
            pair.follow("stream")
        }
    }

    VerticalSlider {
        id: monitorSlider
        objectName: "monitorSlider"
        height: pair.height
        valueIndicatorPosition: "right"
        enabled: pair.m_monitorEnabled
        opacity: enabled ? 1.0 : 0.4
        value: 100
        onMousePressed: pair.pressed("monitor")
        onMouseReleased: pair.released()
        onValueChanged: {
            pair.m_monitorValue = value
            pair.follow("monitor")
        }
    }
}
