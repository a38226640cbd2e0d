# Compiled into the orbisgate executable only when ORBISGATE_AUTOMATION is on.
target_sources(orbisgate PRIVATE
  automation/automationRequest.cpp automation/automationRequest.h
  automation/automationCommands.cpp automation/automationCommands.h
  automation/automationLogging.h
  automation/automationServer.cpp automation/automationServer.h
  automation/testOverrides.cpp automation/testOverrides.h
)
target_compile_definitions(orbisgate PRIVATE ORBISGATE_AUTOMATION)
