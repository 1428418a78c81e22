import QtQuick

// Stands in for "appVersionManager": the properties and signals the views
// use, and counts of the calls they make.
QtObject {
    property bool showUpdateLayout: false
    property string currentVersion: "1.2.8"
    property string latestVersion: "1.2.9"
    property string updateDescription: "Fixes and improvements"
    property bool isLanguageEnglish: true
    property bool networkAvailable: true
    property bool isDownloading: false
    property real downloadProgress: 0

    // What startDownload() does before it returns: "run" starts a
    // download, "error" and "finished" end it at once.
    property string startBehaviour: "run"
    property int startCount: 0
    property int stopCount: 0
    property int installCount: 0
    property int checkCount: 0

    signal downloadFinished()
    signal downloadError(string error)

    function startDownload() {
        startCount++
        if (startBehaviour === "error") {
            downloadError("Network unavailable")
        } else if (startBehaviour === "finished") {
            downloadProgress = 0
            downloadFinished()
        } else {
            isDownloading = true
            downloadProgress = 0
        }
    }
    function stopDownload() {
        stopCount++
        isDownloading = false
        downloadProgress = 0
    }
    function installUpdate() {
        installCount++
    }
    function checkForUpdates() {
        checkCount++
    }
}
