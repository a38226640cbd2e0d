# The client's core: every C++ piece and every view, as one static library with its QML module
# "Orbisgate". The executable and the tests link it.

qt_add_library(orbisgate_core STATIC)

set(ORBISGATE_CORE_SOURCES
  accessibility/accessibleItem.cpp accessibility/accessibleItem.h
  accessibility/passwordTextEvents.cpp accessibility/passwordTextEvents.h
  components/answerBody.cpp components/answerBody.h
  components/api.cpp components/api.h
  components/apiLogging.h
  components/appNotifications.cpp components/appNotifications.h
  components/appVersion.h
  components/bringForward.cpp components/bringForward.h
  components/autostartEntry.cpp components/autostartEntry.h
  components/clientRoot.cpp components/clientRoot.h
  components/clientSettings.cpp components/clientSettings.h
  components/credentialStore.cpp components/credentialStore.h
  components/desktopLogging.h
  components/desktopNotifier.cpp components/desktopNotifier.h
  components/durations.cpp components/durations.h
  components/loadingOverlay.cpp components/loadingOverlay.h
  components/logManager.cpp components/logManager.h
  components/MyCustomRoute.cpp components/MyCustomRoute.h
  components/navigatorKey.cpp components/navigatorKey.h
  components/orderedJson.cpp components/orderedJson.h
  components/pendingSaves.cpp components/pendingSaves.h
  components/platform.h
  components/preferenceKeys.h
  components/preferenceStore.cpp components/preferenceStore.h
  components/singleInstance.cpp components/singleInstance.h
  components/storeLogging.h
  components/privateSettings.cpp components/privateSettings.h
  components/progressButtonController.h
  components/theme.cpp components/theme.h
  components/tunnelPromptState.cpp components/tunnelPromptState.h
  components/windowFit.cpp components/windowFit.h
  components/renderer.cpp components/renderer.h
  interface/interface.cpp interface/interface.h
  model/Info.cpp model/Info.h model/infoLists.cpp
  model/inputLimits.h
  model/recordTime.cpp model/recordTime.h
  model/Language.cpp model/Language.h
  closeToTray.cpp closeToTray.h
  myApp.cpp myApp.h
  Screens/registerScreens.cpp Screens/registerScreens.h
  systemTray.cpp systemTray.h
  trayStatus.cpp trayStatus.h
  uiLogging.h
  tunnel/rememberedProxyCredentials.cpp tunnel/rememberedProxyCredentials.h
  tunnel/tunnelController.cpp tunnel/tunnelController.h
  tunnel/tunnelFailure.cpp tunnel/tunnelFailure.h
)

set(ORBISGATE_QML_FILES
  Main.qml
  components/FittedText.qml
  components/MyLayoutBuilder.qml
  components/Navigator.qml
  components/OverlayAboveDialogs.qml
  components/OverlayLayer.qml
  components/PageScrollBar.qml
  components/DialogField.qml
  components/ProgressButton.qml
  components/RoutePage.qml
)
set(ORBISGATE_SCREEN_VIEWS)
set(ORBISGATE_RESOURCES assets/icon/app_icon_32.png)

# Each screen folder (and the dialogs, and the image assets) lists its own files.
foreach(part Screens/Login Screens/Connect Screens/ChangePwd Screens/Log components/updateDialog components/challengeDialog components/proxyDialog assets)
  include("${CMAKE_CURRENT_SOURCE_DIR}/${part}/sources.cmake")
endforeach()
# Screens are opened by their address through the route table, not as named types.
set_source_files_properties(${ORBISGATE_SCREEN_VIEWS} PROPERTIES QT_QML_SKIP_QMLDIR_ENTRY TRUE)

qt_add_qml_module(orbisgate_core
  URI Orbisgate
  VERSION 1.0
  RESOURCE_PREFIX /
  OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/Orbisgate"
  SOURCES ${ORBISGATE_CORE_SOURCES}
  QML_FILES ${ORBISGATE_QML_FILES} ${ORBISGATE_SCREEN_VIEWS}
  RESOURCES ${ORBISGATE_RESOURCES}
)

target_include_directories(orbisgate_core PUBLIC
  "${CMAKE_CURRENT_SOURCE_DIR}"
  "${CMAKE_CURRENT_BINARY_DIR}/generated")
# The generated QML type registrations include each registered header by its bare name.
target_include_directories(orbisgate_core PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/components" "${CMAKE_CURRENT_SOURCE_DIR}/model"
  "${CMAKE_CURRENT_SOURCE_DIR}/components/updateDialog"
  "${CMAKE_CURRENT_SOURCE_DIR}/components/challengeDialog"
  "${CMAKE_CURRENT_SOURCE_DIR}/components/proxyDialog"
  "${CMAKE_CURRENT_SOURCE_DIR}/tunnel")

target_link_libraries(orbisgate_core PUBLIC
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Network Qt6::DBus
  QCoro6::Core QCoro6::Network Qt6Keychain::Qt6Keychain orbisgate_channel orbisgate_async orbisgate_vpn)
# The accessible items answer for Qt Quick's own (accessibility/accessibleItem.cpp), so they build on its
# private accessible item.
target_link_libraries(orbisgate_core PRIVATE Qt6::QuickPrivate Qt6::GuiPrivate)

if(ORBISGATE_FIRST_FRAME_PROBE)
  target_sources(orbisgate_core PRIVATE components/firstFrameProbe.cpp components/firstFrameProbe.h)
  target_compile_definitions(orbisgate_core PRIVATE ORBISGATE_FIRST_FRAME_PROBE)
endif()
