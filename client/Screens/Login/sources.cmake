# The files of this screen, added to the client's core by core.cmake.
list(APPEND ORBISGATE_CORE_SOURCES
  Screens/Login/index.cpp Screens/Login/index.h
  Screens/Login/textInputController.h)
list(APPEND ORBISGATE_SCREEN_VIEWS Screens/Login/index.qml)
list(APPEND ORBISGATE_QML_FILES Screens/Login/LoginInput.qml)
