# cmake -DMANUAL_DIR=<docs/manual> -P manual_matches_source.cmake
#
# Fails when "Руководство пользователя.doc" is missing, is not a Word 97 file, or was not made
# by docs/manual/make-manual from the source and pictures as they are now: the stamp
# source.sha256 that make-manual writes must list exactly the hashes of the files here, in the
# order make-manual writes them (the source, images/*.png in byte order, the .doc).

cmake_minimum_required(VERSION 3.25)

set(source_name "Руководство пользователя.fodt")
set(doc_name "Руководство пользователя.doc")
set(remedy "Run docs/manual/make-manual and commit the .doc, the pictures and source.sha256 together.")

if(NOT IS_DIRECTORY "${MANUAL_DIR}")
  message(FATAL_ERROR "No manual folder \"${MANUAL_DIR}\" (pass -DMANUAL_DIR=...).")
endif()

if(NOT EXISTS "${MANUAL_DIR}/${doc_name}")
  message(FATAL_ERROR "docs/manual/${doc_name} is missing. ${remedy}")
endif()
# A Word 97 .doc is an OLE2 compound file.
file(READ "${MANUAL_DIR}/${doc_name}" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "d0cf11e0a1b11ae1")
  message(FATAL_ERROR "docs/manual/${doc_name} is not a Word 97 document (it starts with ${signature}, "
                      "not with the OLE2 signature d0cf11e0a1b11ae1). ${remedy}")
endif()

if(NOT EXISTS "${MANUAL_DIR}/source.sha256")
  message(FATAL_ERROR "docs/manual/source.sha256 is missing. ${remedy}")
endif()

file(GLOB pictures RELATIVE "${MANUAL_DIR}" "${MANUAL_DIR}/images/*.png")
list(SORT pictures)
set(expected "")
foreach(name IN ITEMS "${source_name}" ${pictures} "${doc_name}")
  file(SHA256 "${MANUAL_DIR}/${name}" hash)
  string(APPEND expected "${hash}  ${name}\n")
endforeach()

file(READ "${MANUAL_DIR}/source.sha256" stamped)
if(NOT stamped STREQUAL expected)
  # Name what changed, so that the message says more than "something differs".
  string(REPLACE "\n" ";" expected_lines "${expected}")
  string(REPLACE "\n" ";" stamped_lines "${stamped}")
  set(changed "")
  foreach(line IN LISTS expected_lines)
    if(line AND NOT line IN_LIST stamped_lines)
      string(SUBSTRING "${line}" 66 -1 name)
      list(APPEND changed "${name}")
    endif()
  endforeach()
  foreach(line IN LISTS stamped_lines)
    string(LENGTH "${line}" length)
    if(length GREATER 66)
      string(SUBSTRING "${line}" 66 -1 name)
      if(NOT EXISTS "${MANUAL_DIR}/${name}")
        list(APPEND changed "${name} (gone)")
      endif()
    endif()
  endforeach()
  list(JOIN changed ", " changed)
  message(FATAL_ERROR "The committed manual was not made from the current source and pictures "
                      "(changed since docs/manual/make-manual last ran: ${changed}). ${remedy}")
endif()
list(LENGTH pictures picture_count)
message(STATUS "docs/manual/${doc_name} matches its source and ${picture_count} pictures")
