import QtQuick
import QtQuick.Controls
import Orbisgate

// The root view: an empty page until the language and the first route are known, then the full
// frame with the navigator. The loading overlay stands above both, and above every dialog.
ApplicationWindow {
    id: window

    required property MyAppState appState

    title: "Orbisgate"
    // The first and the minimum size are set when the window is made, to fit the screen.
    visible: true
    color: AppTheme.background
    // The language code alone ("zh" or "en"), with no country part.
    locale: Qt.locale(appState.locale)

    Loader {
        id: frame
        objectName: "frame"
        anchors.fill: parent
        sourceComponent: window.appState.fullFrame ? fullFrame : loadingFrame
    }

    Component {
        id: loadingFrame
        Item {
            objectName: "loadingFrame"
            Text { text: "" }
        }
    }

    Component {
        id: fullFrame
        Navigator {
            objectName: "navigator"
            language: window.appState.languageModel
            firstRoute: window.appState.initialRoute === "/login" ? "/login" : "/connect"
        }
    }

    // The tunnel's one-time code prompt, above whichever page shows. Made the first time a code is
    // asked for, and kept: made with the window, it held up the first frame of every start for a
    // prompt that most never show.
    ChallengeDialogState {
        id: challengeWatch
        onChanged: if (open) challengePrompt.active = true
    }
    Loader {
        id: challengePrompt
        active: false
        sourceComponent: ChallengeDialog {
            language: window.appState.languageModel
        }
    }

    // A proxy's sign-in, made the first time a proxy asks, as the one-time code prompt is.
    ProxyDialogState {
        id: proxyWatch
        onChanged: if (open) proxyPrompt.active = true
    }
    Loader {
        id: proxyPrompt
        active: false
        sourceComponent: ProxyDialog {
            language: window.appState.languageModel
        }
    }

    OverlayAboveDialogs {}
}
