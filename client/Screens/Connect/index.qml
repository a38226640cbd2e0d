import QtQuick
import QtQuick.Controls
import Orbisgate

RoutePage {
    id: screen

    Label {
        objectName: "routeNameLabel"
        anchors.centerIn: parent
        text: screen.routeName
        Accessible.name: text
    }
}
