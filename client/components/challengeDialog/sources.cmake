# The one-time code dialog, added to the client's core by core.cmake.
list(APPEND ORBISGATE_CORE_SOURCES components/challengeDialog/challengeDialogState.cpp
     components/challengeDialog/challengeDialogState.h)
list(APPEND ORBISGATE_QML_FILES components/challengeDialog/ChallengeDialog.qml)
