# The layers of the program, lowest first. Code in one of these folders may
# include headers of its own folder and of the folders before it in this list,
# never of a folder after it:
#   app -> transfer -> dialogs -> support -> toolkit -> platform
set(UPD_LAYERS platform toolkit support dialogs transfer app)

# upd_layer(<target> <folder>): <target> is the library of <folder>.
#
# Headers are included by their path from the source root ("support/zupath.h"),
# but no target sees the source root itself: each library's include path is a
# folder of its own, in the build tree, holding one link to its source folder.
# A target therefore sees its own folder and the folders of the libraries it
# links, and an include that points up the order does not compile.
function(upd_layer target folder)
  if(NOT folder IN_LIST UPD_LAYERS)
    message(FATAL_ERROR "upd_layer: ${folder} is not one of the layers (${UPD_LAYERS})")
  endif()
  set(view "${CMAKE_BINARY_DIR}/include/${folder}")
  file(MAKE_DIRECTORY "${view}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${view}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${view}")
endfunction()
