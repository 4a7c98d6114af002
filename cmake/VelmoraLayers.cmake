# The layer order of the code folders. Each library may link only the libraries below it:
#   framework_data <- framework_widgets
#   framework_data <- core <- core_widgets (<- framework_widgets)
#   core <- calc <- import (and the widgets libraries)
#   calc <- print <- declarations <- telematic (and the widgets libraries)
#   app uses all.
# The data layers (framework_data, core, calc) link no graphical Qt module.
# velmora_check_layers() runs at the end of the configuration and refuses any edge against this
# order; velmora_layer_violations() is the rule itself, also run by a test in script mode.

set(VELMORA_LAYERS_DATA velmora_framework_data velmora_core velmora_calc)
set(VELMORA_LAYERS_GRAPHICAL Qt6::Gui Qt6::Widgets Qt6::PrintSupport)

set(VELMORA_BELOW_velmora_framework_data "")
set(VELMORA_BELOW_velmora_framework_widgets velmora_framework_data)
set(VELMORA_BELOW_velmora_core velmora_framework_data)
set(VELMORA_BELOW_velmora_core_widgets velmora_core velmora_framework_widgets velmora_framework_data)
set(VELMORA_BELOW_velmora_calc velmora_core velmora_framework_data)
set(VELMORA_BELOW_velmora_import velmora_calc ${VELMORA_BELOW_velmora_core_widgets} velmora_core_widgets)
set(VELMORA_BELOW_velmora_print velmora_calc ${VELMORA_BELOW_velmora_core_widgets} velmora_core_widgets)
set(VELMORA_BELOW_velmora_declarations velmora_print ${VELMORA_BELOW_velmora_print})
set(VELMORA_BELOW_velmora_telematic velmora_declarations ${VELMORA_BELOW_velmora_declarations})
set(VELMORA_BELOW_velmora_app velmora_import velmora_telematic ${VELMORA_BELOW_velmora_import}
    ${VELMORA_BELOW_velmora_telematic})
set(VELMORA_LAYER_LIBRARIES velmora_framework_data velmora_framework_widgets velmora_core velmora_core_widgets
    velmora_calc velmora_import velmora_print velmora_declarations velmora_telematic velmora_app)

# edges: "from>to" items. Sets `out` to the list of refused edges, each with its reason.
function(velmora_layer_violations out)
  set(refused)
  foreach(edge IN LISTS ARGN)
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(NOT from IN_LIST VELMORA_LAYER_LIBRARIES)
      continue()
    endif()
    if(to IN_LIST VELMORA_LAYERS_GRAPHICAL AND from IN_LIST VELMORA_LAYERS_DATA)
      list(APPEND refused "${from} -> ${to}: a data layer links no graphical Qt module")
    elseif(to MATCHES "^velmora_" AND NOT to IN_LIST VELMORA_BELOW_${from})
      list(APPEND refused "${from} -> ${to}: against the layer order")
    endif()
  endforeach()
  set(${out} "${refused}" PARENT_SCOPE)
endfunction()

# Every direct link of the layer libraries, public, private and interface.
function(velmora_check_layers)
  set(edges)
  foreach(lib IN LISTS VELMORA_LAYER_LIBRARIES)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${lib} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${lib} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(dep IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      list(APPEND edges "${lib}>${dep}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES edges)  # a PUBLIC link is both a direct and an interface link
  velmora_layer_violations(refused ${edges})
  if(refused)
    list(JOIN refused "\n  " text)
    message(FATAL_ERROR "Layer order broken:\n  ${text}")
  endif()
endfunction()
