# The layering check (a CTest entry): fails when a source file in one of the
# layer folders includes a header of a folder above it.
#
#   cmake -DSOURCE_DIR=<source root> "-DLAYERS=platform;toolkit;..." -P CheckLayers.cmake
#
# LAYERS lists the folders lowest first, as cmake/Layers.cmake does.
if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR and LAYERS are required")
endif()

set(faults 0)
list(LENGTH LAYERS count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET LAYERS ${index} folder)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.c")
  foreach(src ${sources})
    file(STRINGS "${src}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
      list(FIND LAYERS "${target}" target_index)
      if(target_index GREATER index)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${src}")
        message("${rel}: ${folder}/ may not include ${target}/ (${line})")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) point up the layer order: ${LAYERS} (lowest first)")
endif()
message(STATUS "every include points down the layer order")
