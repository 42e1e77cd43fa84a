# Fails the build when a source file includes a folder its own folder may not
# use. The folders are built bottom-up: data (no widgets), ui (the widget
# kit), the windows, and app (start-up and the frame) on top. A window folder
# uses another only where one window calls another.
#   cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake
set(allowed_data data)
set(allowed_ui ui data)
set(allowed_forms forms ui data)
set(allowed_browse browse forms ui data)
set(allowed_archive archive ui data)
set(allowed_reports reports forms ui data)
set(allowed_app app archive browse forms reports ui data)
set(layered data ui forms browse archive reports app)

set(problems "")
foreach(folder IN LISTS layered)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
        set(used "${CMAKE_MATCH_1}")
        list(FIND layered "${used}" is_layer)
        list(FIND allowed_${folder} "${used}" is_allowed)
        if(NOT is_layer EQUAL -1 AND is_allowed EQUAL -1)
          string(APPEND problems "\n  ${source}: ${line}")
        endif()
      elseif(folder STREQUAL "data" AND line MATCHES "<Qt(Widgets|Gui|PrintSupport)/")
        string(APPEND problems "\n  ${source}: ${line} (the data folder uses Qt Core only)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes across the folder layers:${problems}")
endif()
file(WRITE "${STAMP}" "")
