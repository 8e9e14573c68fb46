# The program's own version resource and icon.
#
# upd_embed_version_resource(<target>) compiles app/res/updater.rc.in, filled
# from the UPDATER_* values of the top-level CMakeLists.txt, with mingw-w64's
# windres into a .res stream and links that stream into <target> as the ELF
# section ".upd_res", where the version reader finds it. The Windows build
# compiles the same .rc as an ordinary resource of <target> (with the RC
# language, which this file enables there).

set(UPD_WINDRES "" CACHE FILEPATH "windres that compiles the program's resources")
if(NOT UPD_WINDRES)
  find_program(UPD_WINDRES_FOUND NAMES x86_64-w64-mingw32-windres i686-w64-mingw32-windres windres)
  if(UPD_WINDRES_FOUND)
    set(UPD_WINDRES "${UPD_WINDRES_FOUND}" CACHE FILEPATH "windres that compiles the program's resources" FORCE)
  endif()
endif()

# "2.1.0" -> "2,1,0,0": the numeric form of a version text.
function(_upd_version_commas text out)
  string(REGEX MATCHALL "[0-9]+" parts "${text}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(SUBLIST parts 0 4 parts)
  string(JOIN "," joined ${parts})
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# A value as an .rc string body: quotes doubled, backslashes escaped.
function(_upd_rc_escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(WIN32)
  enable_language(RC)
endif()

# Fills app/res/updater.rc.in into `rc`.
function(_upd_configure_rc rc)
  foreach(v COMPANY PRODUCT FILEVERSION PRODUCTVERSION COPYRIGHT COMMENTS BUILDINFO)
    _upd_rc_escape("${UPDATER_${v}}" UPD_RC_${v})
  endforeach()
  _upd_version_commas("${UPDATER_FILEVERSION}" UPD_RC_FILEVERSION_COMMAS)
  _upd_version_commas("${UPDATER_PRODUCTVERSION}" UPD_RC_PRODUCTVERSION_COMMAS)
  set(UPD_RC_INTERNALNAME "updater")
  set(UPD_RC_ORIGINALFILENAME "updater")
  set(UPD_RC_ICON "${CMAKE_SOURCE_DIR}/app/res/updater.ico")
  configure_file("${CMAKE_SOURCE_DIR}/app/res/updater.rc.in" "${rc}" @ONLY)
endfunction()

function(upd_embed_version_resource target)
  if(WIN32)
    set(rc "${CMAKE_BINARY_DIR}/version-resource/updater.rc")
    get_property(done GLOBAL PROPERTY UPD_VERSION_RESOURCE_DONE)
    if(NOT done)
      set_property(GLOBAL PROPERTY UPD_VERSION_RESOURCE_DONE TRUE)
      _upd_configure_rc("${rc}")
    endif()
    target_sources(${target} PRIVATE "${rc}")
    set_source_files_properties("${rc}" TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/app/res/updater.ico")
    return()
  endif()
  if(NOT UPD_WINDRES)
    message(FATAL_ERROR "upd_embed_version_resource: no windres found (install binutils-mingw-w64-x86-64)")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/version-resource")
  set(rc "${dir}/updater.rc")
  set(res "${dir}/updater.res")
  set(embed "${dir}/updater_res_embed.c")

  # The resource files are made once per build tree, whichever target asks first.
  get_property(done GLOBAL PROPERTY UPD_VERSION_RESOURCE_DONE)
  if(NOT done)
    set_property(GLOBAL PROPERTY UPD_VERSION_RESOURCE_DONE TRUE)
    _upd_configure_rc("${rc}")
    add_custom_command(OUTPUT "${res}"
      COMMAND "${UPD_WINDRES}" -c 65001 -O res -i "${rc}" -o "${res}"
      DEPENDS "${rc}" "${CMAKE_SOURCE_DIR}/app/res/updater.ico"
      COMMENT "Compiling the program's version resource"
      VERBATIM)
    add_custom_target(upd_version_res DEPENDS "${res}")
    file(WRITE "${embed}.in"
      "/* The compiled resource stream of the program, in its own section. */\n"
      "__asm__(\".section .upd_res,\\\"a\\\"\\n\"\n"
      "        \".incbin \\\"${res}\\\"\\n\"\n"
      "        \".previous\\n\");\n")
    configure_file("${embed}.in" "${embed}" COPYONLY)
  endif()

  target_sources(${target} PRIVATE "${embed}")
  set_source_files_properties("${embed}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${res}")
  add_dependencies(${target} upd_version_res)
endfunction()
