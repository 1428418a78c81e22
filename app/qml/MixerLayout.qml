import QtQuick

// The mixer page: channel strips of the hardware inputs, application channels
// and outputs. Its contents come with device control.
Item {
    id: mixer
}
