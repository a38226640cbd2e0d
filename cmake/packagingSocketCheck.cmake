# Run by cpack before it builds the package (CPACK_PRE_BUILD_SCRIPTS).
if(NOT CPACK_ORBISGATE_HOST_SOCKET MATCHES "^/run/orbisgate/[^/]+$")
  message(FATAL_ERROR "the package's unit serves /run/orbisgate/, but this build's client looks for the host at "
                      "'${CPACK_ORBISGATE_HOST_SOCKET}': configure with the release preset")
endif()
