# The update dialog, added to the client's core by core.cmake.
list(APPEND ORBISGATE_CORE_SOURCES components/updateDialog/updateDialog.cpp components/updateDialog/updateDialog.h)
list(APPEND ORBISGATE_QML_FILES components/updateDialog/UpdateModal.qml)
