import QtQuick
import QtQuick.Controls
import Orbisgate

// The navigator of the full frame: pages pushed by route name, each with its slide. Attached to
// the process-wide navigator key while it exists.
StackView {
    id: stack

    required property LanguageModel language
    required property string firstRoute
    // The slide of the transition under way: the entering page's on a push, the leaving page's on a pop.
    property int slide: Routes.go

    function properties(name, route) {
        return { routeName: name, animationType: route.animationType, language: stack.language }
    }

    function pushNamed(name) {
        const route = Routes.route(name)
        if (!route.screen)
            return false
        stack.slide = route.animationType
        stack.push(route.screen, properties(name, route))
        return true
    }

    function pushNamedAndRemoveAll(name) {
        const route = Routes.route(name)
        if (!route.screen)
            return false
        stack.slide = route.animationType
        stack.replace(null, route.screen, properties(name, route))
        return true
    }

    function popRoute() {
        if (stack.depth < 2)
            return false
        stack.slide = stack.currentItem.animationType
        stack.pop()
        return true
    }

    function offscreenX(slide) {
        return slide === Routes.go ? stack.width : -stack.width
    }

    Component.onCompleted: {
        const route = Routes.route(firstRoute)
        stack.push(route.screen, properties(firstRoute, route), StackView.Immediate)
        NavigatorKey.attach(stack)
    }
    Component.onDestruction: NavigatorKey.detach(stack)

    pushEnter: Transition {
        NumberAnimation { property: "x"; from: stack.offscreenX(stack.slide); to: 0; duration: AppTheme.routeTransitionMs; easing.type: Easing.Linear }
    }
    pushExit: Transition {}
    replaceEnter: Transition {
        NumberAnimation { property: "x"; from: stack.offscreenX(stack.slide); to: 0; duration: AppTheme.routeTransitionMs; easing.type: Easing.Linear }
    }
    replaceExit: Transition {}
    popEnter: Transition {}
    popExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: stack.offscreenX(stack.slide); duration: AppTheme.routeTransitionMs; easing.type: Easing.Linear }
    }
}
