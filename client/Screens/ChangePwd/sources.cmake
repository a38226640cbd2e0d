# The files of this screen, added to the client's core by core.cmake.
list(APPEND ORBISGATE_SCREEN_VIEWS Screens/ChangePwd/index.qml)
