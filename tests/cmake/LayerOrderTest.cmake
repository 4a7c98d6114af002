cmake_minimum_required(VERSION 3.25)
# Run in script mode by ctest: the layer rule refuses every edge against the order and lets the
# order's own edges through.
include("${VELMORA_SOURCE_DIR}/cmake/VelmoraLayers.cmake")

set(allowed
    velmora_framework_widgets>velmora_framework_data
    velmora_core>velmora_framework_data
    velmora_core_widgets>velmora_framework_widgets
    velmora_calc>velmora_core
    velmora_import>velmora_calc
    velmora_import>velmora_core_widgets
    velmora_print>velmora_calc
    velmora_declarations>velmora_print
    velmora_telematic>velmora_declarations
    velmora_telematic>velmora_print
    velmora_app>velmora_import
    velmora_app>velmora_telematic
    velmora_calc>Qt6::Sql
    velmora_import>Qt6::Widgets
    test_calc>velmora_app)
velmora_layer_violations(refused ${allowed})
if(refused)
  message(FATAL_ERROR "edges of the order refused: ${refused}")
endif()

set(upward
    velmora_framework_data>velmora_framework_widgets
    velmora_framework_data>velmora_core
    velmora_core>velmora_framework_widgets
    velmora_core>velmora_calc
    velmora_calc>velmora_core_widgets
    velmora_calc>velmora_import
    velmora_calc>velmora_print
    velmora_calc>Qt6::Widgets
    velmora_core>Qt6::Gui
    velmora_framework_data>Qt6::PrintSupport
    velmora_import>velmora_declarations
    velmora_import>velmora_print
    velmora_print>velmora_declarations
    velmora_print>velmora_import
    velmora_declarations>velmora_telematic
    velmora_declarations>velmora_import
    velmora_telematic>velmora_import
    velmora_telematic>velmora_app)
foreach(edge IN LISTS upward)
  velmora_layer_violations(refused ${edge})
  if(NOT refused)
    message(FATAL_ERROR "edge against the order let through: ${edge}")
  endif()
endforeach()
message(STATUS "layer order: ok")
