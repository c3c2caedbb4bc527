# Run as a script: cmake -DMAN=… -DPAGES=a;b -DPROGRAM=terv-check -DHELP_PAGE=… -P manual_pages.cmake
set(failures "")
foreach(page IN LISTS PAGES)
  if(NOT EXISTS ${page})
    string(APPEND failures "${page}: not made\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
                          ${MAN} --warnings=all -E UTF-8 -l ${page}
                  OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND failures "${page}: man says (${status}):\n${warnings}\n")
  endif()
  if(page STREQUAL HELP_PAGE)
    set(help_page_text "${rendered}")
  endif()
endforeach()

# Every option the help names (a word beginning with a hyphen, inside or outside its line's
# entry) is in the page made from it, spelt as the program takes it.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(APPEND failures "${PROGRAM} --help failed (${status})\n")
endif()
# Brackets first become spaces: a CMake list would take them for its own.
string(REGEX REPLACE "[][()]" " " words "${help}")
string(REGEX MATCHALL "[ \n]--?[a-z][a-z-]*" options "${words}")
list(TRANSFORM options REPLACE "^[ \n]" "")
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count LESS 4)
  string(APPEND failures "the help names only ${count} options: ${options}\n")
endif()
# Rendered into a pipe, the page is plain text: an option is found as the user would type it.
foreach(option IN LISTS options)
  string(FIND "${help_page_text}" "${option}" at)
  if(at EQUAL -1)
    string(APPEND failures "${HELP_PAGE}: ${option} is not in the rendered page\n")
  endif()
endforeach()
# The help's own lines come through whole: a line of text that the conversion lost or broke up
# would be missing from the page (words joined by one space, as man fills them).
string(REGEX REPLACE "[ \n]+" " " flat_page "${help_page_text}")
foreach(phrase "Выводит версию программы." "Код завершения 0" "Пример: terv-check --sql")
  string(FIND "${help}" "${phrase}" in_help)
  string(FIND "${flat_page}" "${phrase}" in_page)
  if(NOT in_help EQUAL -1 AND in_page EQUAL -1)
    string(APPEND failures "${HELP_PAGE}: «${phrase}» of the help is not in the page\n")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "manual pages: ${PAGES}; options of the help found: ${options}")
