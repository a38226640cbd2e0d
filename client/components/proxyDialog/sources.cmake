# The proxy sign-in dialog, added to the client's core by core.cmake.
list(APPEND ORBISGATE_CORE_SOURCES components/proxyDialog/proxyDialogState.cpp
     components/proxyDialog/proxyDialogState.h)
list(APPEND ORBISGATE_QML_FILES components/proxyDialog/ProxyDialog.qml)
