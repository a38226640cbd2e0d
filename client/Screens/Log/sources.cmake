# The files of this screen, added to the client's core by core.cmake.
list(APPEND ORBISGATE_CORE_SOURCES Screens/Log/index.cpp Screens/Log/index.h)
list(APPEND ORBISGATE_QML_FILES Screens/Log/EnvelopeIcon.qml)
list(APPEND ORBISGATE_SCREEN_VIEWS Screens/Log/index.qml)
