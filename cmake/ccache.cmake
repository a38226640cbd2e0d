# Compiles through ccache when it is installed. Paths under the source tree are hashed relative
# to it, so checkouts at other places (and their build trees at the same depth) share objects.
find_program(ORBISGATE_CCACHE ccache)
if(ORBISGATE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${ORBISGATE_CCACHE})
endif()
