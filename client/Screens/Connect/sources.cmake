# The connect screen with its side navigation.
list(APPEND ORBISGATE_CORE_SOURCES Screens/Connect/index.cpp Screens/Connect/index.h)
list(APPEND ORBISGATE_SCREEN_VIEWS Screens/Connect/index.qml)
list(APPEND ORBISGATE_QML_FILES Screens/Connect/nav/ConnectNav.qml Screens/Connect/nav/NavSwitch.qml Screens/Connect/RecordCell.qml)
