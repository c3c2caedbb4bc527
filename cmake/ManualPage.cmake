# Run as a script: cmake -DPROGRAM=… -DTEMPLATE=… -DOUTPUT=… -DVERSION=… -P ManualPage.cmake
# Makes the manual page of terv-check from its own --help, so that the page lists exactly the
# options the program takes: an entry "  terv-check …" becomes a tagged paragraph, the lines
# indented under it its text, a paragraph without indent one of its own.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# Roff's own characters: a backslash starts an escape, a hyphen is a minus in an option, a dot
# or an apostrophe at the start of a line would be read as a request.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    string(PREPEND text "\\&")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(page "")
set(in_text FALSE)  # inside a paragraph that is not an option's
set(first TRUE)
# Line by line with string(FIND), not as a list: the help holds ";" and brackets.
while(NOT help STREQUAL "")
  string(FIND "${help}" "\n" end)
  if(end EQUAL -1)
    set(line "${help}")
    set(help "")
  else()
    string(SUBSTRING "${help}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${help}" ${next} -1 help)
  endif()
  if(first)  # the title line with the version: the page's header says it
    set(first FALSE)
  elseif(line STREQUAL "")
    set(in_text FALSE)
  elseif(line MATCHES ":$" AND NOT line MATCHES "^ ")
    # The heading of the list of modes: the page has its own.
  elseif(line MATCHES "^      (.*)$")
    roff_text("${CMAKE_MATCH_1}" text)
    # An example and the exit statuses each begin a line of their own, as in the help.
    if(text MATCHES "^(Пример|Код завершения)")
      string(APPEND page ".br\n")
    endif()
    string(APPEND page "${text}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    roff_text("${CMAKE_MATCH_1}" text)
    string(APPEND page ".TP\n\\fB${text}\\fR\n")
  else()
    if(NOT in_text)
      string(APPEND page ".PP\n")
      set(in_text TRUE)
    endif()
    roff_text("${line}" text)
    string(APPEND page "${text}\n")
  endif()
endwhile()

file(READ ${TEMPLATE} template)
string(REPLACE "@TERV_VERSION@" "${VERSION}" template "${template}")
string(REPLACE "@TERV_HELP@\n" "${page}" template "${template}")
file(WRITE ${OUTPUT} "${template}")
