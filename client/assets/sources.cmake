# The client's images, drawn in assets/src/ and rendered to PNG (each with an @2x version for
# HiDPI screens) by orbisgate-render-images. The build bundles the rendered files as they are.
set(ORBISGATE_IMAGE_NAMES
  images/newLogo images/connect_bg images/connect_head images/connect_pop
  images/connect_disconnect images/connect_connecting images/connect_connected
  images/connect_up images/connect_down images/close
  images/login_eye_open images/login_eye_closed)
foreach(image ${ORBISGATE_IMAGE_NAMES})
  list(APPEND ORBISGATE_RESOURCES assets/${image}.png assets/${image}@2x.png)
endforeach()
# The tray icon itself is listed by the core; its HiDPI version comes with the images.
list(APPEND ORBISGATE_RESOURCES assets/icon/app_icon_32@2x.png)

# Redraws the PNGs from their sources (needs Qt SVG):
#   orbisgate-render-images client/assets/src client/assets
find_package(Qt6 QUIET COMPONENTS Svg)
if(TARGET Qt6::Svg)
  qt_add_executable(orbisgate-render-images assets/src/renderImages.cpp)
  target_link_libraries(orbisgate-render-images PRIVATE Qt6::Gui Qt6::Svg)
endif()
