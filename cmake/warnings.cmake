# Common compile options for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast
                    -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(ORBISGATE_WERROR)
  add_compile_options(-Werror)
endif()
if(ORBISGATE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The VPN host is tested running out of descriptors on purpose. UBSan's vptr check reads the
# process's memory map through a descriptor, and without one it reports a false "invalid vptr"
# and stops the host; so the host's code (and the channel code it runs) leaves that check out.
function(orbisgate_without_vptr_check target)
  if(ORBISGATE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()
