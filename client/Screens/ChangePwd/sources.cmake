# The files of this screen, added to the client's core by core.cmake.
list(APPEND ORBISGATE_CORE_SOURCES Screens/ChangePwd/index.cpp Screens/ChangePwd/index.h)
list(APPEND ORBISGATE_QML_FILES Screens/ChangePwd/BackTopBar.qml)
list(APPEND ORBISGATE_SCREEN_VIEWS Screens/ChangePwd/index.qml)
