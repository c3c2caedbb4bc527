# What a program finds in its own folder besides itself: the folder "Шаблоны" with the blank form
# templates and the user manual. Copied beside the built programs, so that a build runs like an
# installed copy, and installed beside them by the packages.
set(TERV_SHIPPED_TEMPLATES "${PROJECT_SOURCE_DIR}/docs/templates/Образец формы 0606024.xlt")
set(TERV_SHIPPED_MANUAL "${PROJECT_SOURCE_DIR}/docs/manual/Руководство пользователя.doc")

function(terv_ship_beside target)
  get_target_property(folder ${target} BINARY_DIR)
  set(outputs)
  foreach(source IN LISTS TERV_SHIPPED_TEMPLATES)
    get_filename_component(name "${source}" NAME)
    list(APPEND pairs "${source}|${folder}/Шаблоны/${name}")
  endforeach()
  get_filename_component(name "${TERV_SHIPPED_MANUAL}" NAME)
  list(APPEND pairs "${TERV_SHIPPED_MANUAL}|${folder}/${name}")
  foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 copy)
    add_custom_command(OUTPUT "${copy}" COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
                       DEPENDS "${source}" VERBATIM)
    list(APPEND outputs "${copy}")
  endforeach()
  add_custom_target(${target}_shipped_files ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_shipped_files)
endfunction()
