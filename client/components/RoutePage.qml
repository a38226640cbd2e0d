import QtQuick
import QtQuick.Controls
import Orbisgate

// The page of one route. Screens read their texts through `t`, so a language switch redraws them.
Page {
    id: page

    property string routeName
    property int animationType: Routes.go
    property LanguageModel language
    readonly property var t: language ? language.t : function (text) { return "" }

    objectName: routeName
    background: Rectangle { color: AppTheme.background }
}
