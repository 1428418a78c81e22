import QtQuick
import QtQuick.Layouts

// The page stack of the content area; the mixer page is shown.
StackLayout {
    id: pages
    clip: true
    currentIndex: 0

    function switchPage(name) {
        for (var i = 0; i < children.length; ++i) {
            if (children[i].name === name) {
                currentIndex = i
                return
            }
        }
    }

    onCurrentIndexChanged: {
        if (typeof widgetContainer === "undefined" || !widgetContainer)
            return
        var recorder = children[currentIndex] && children[currentIndex].name === "Recorder"
        widgetContainer.setWidgetVisible(recorder)
        widgetContainer.setSoundPadVisible(!recorder, false)
    }

    Item {
        property string name: "Mixer"
        MixerLayout {
            anchors.fill: parent
        }
    }

    Rectangle {
        property string name: "Recorder"
        color: "black"
    }
}
