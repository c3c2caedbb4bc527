# The Debian package: the programs with "Шаблоны" and the manual in /opt/terv (one folder, as the
# programs expect), the two commands on the PATH, and the menu entry with its icon. On Windows the
# installed tree is the portable folder itself. scripts/package makes the archives from these.
if(WIN32)
  set(TERV_PROGRAM_DIR .)
else()
  set(TERV_PROGRAM_DIR opt/terv)
endif()
install(TARGETS terv-check RUNTIME DESTINATION ${TERV_PROGRAM_DIR})
if(TARGET terv)
  install(TARGETS terv RUNTIME DESTINATION ${TERV_PROGRAM_DIR})
endif()
install(FILES ${TERV_SHIPPED_TEMPLATES} DESTINATION ${TERV_PROGRAM_DIR}/Шаблоны)
install(FILES ${TERV_SHIPPED_MANUAL} DESTINATION ${TERV_PROGRAM_DIR})
if(WIN32)
  # Who wrote what the Windows programs carry (SQLite, zlib and the static Qt inside them).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)
  return()
endif()

# Links, not copies: each program finds its folder through the link and so its templates and manual.
set(links ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin)
file(MAKE_DIRECTORY ${links})
set(programs terv-check)
if(TARGET terv)
  list(APPEND programs terv)
endif()
foreach(program IN LISTS programs)
  file(CREATE_LINK /${TERV_PROGRAM_DIR}/${program} ${links}/${program} SYMBOLIC)
  install(FILES ${links}/${program} DESTINATION usr/bin)
endforeach()

if(TARGET terv)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/terv.desktop DESTINATION usr/share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/terv.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
endif()

# What Debian's tools and users look for beside the programs: the copyright file, the changelog,
# the manual pages (English in man1, Russian in ru/man1; terv-check's Russian one from its own
# --help, so it lists exactly the options the program takes), all compressed as Debian compresses
# them (gzip -9n: no time stamp, the same bytes from every build), and AppStream's description
# for the software centres.
set(TERV_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(docs ${CMAKE_CURRENT_BINARY_DIR}/packaging)
find_program(TERV_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${docs}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/org.example.terv.metainfo.xml ${docs}/org.example.terv.metainfo.xml @ONLY)
add_custom_command(OUTPUT ${docs}/ru/terv-check.1
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:terv-check>
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/man/terv-check.ru.1.in
          -DOUTPUT=${docs}/ru/terv-check.1 -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
  DEPENDS terv-check ${PROJECT_SOURCE_DIR}/packaging/man/terv-check.ru.1.in ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
  VERBATIM)
set(pages "${PROJECT_SOURCE_DIR}/packaging/man/terv-check.1|man/man1/terv-check.1"
          "${docs}/ru/terv-check.1|man/ru/man1/terv-check.1")
if(TARGET terv)
  list(APPEND pages "${PROJECT_SOURCE_DIR}/packaging/man/terv.1|man/man1/terv.1"
                    "${PROJECT_SOURCE_DIR}/packaging/man/terv.ru.1|man/ru/man1/terv.1")
endif()
set(compressed)
foreach(pair IN LISTS pages ITEMS "${docs}/changelog|doc/terv/changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 installed)
  set(output ${docs}/share/${installed}.gz)
  get_filename_component(folder ${installed} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}/share/${folder}
    COMMAND ${TERV_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source})
  list(APPEND compressed ${output})
  install(FILES ${output} DESTINATION usr/share/${folder})
endforeach()
add_custom_target(terv_package_docs ALL DEPENDS ${compressed})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION usr/share/doc/terv)
if(TARGET terv)
  install(FILES ${docs}/org.example.terv.metainfo.xml DESTINATION usr/share/metainfo)
endif()

set(CPACK_PACKAGE_NAME terv)
set(CPACK_PACKAGE_VERSION ${TERV_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Команда ТЕРВ")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Модуль проверки по ТЕРВ: проверка заполненных форм отчётности")
# Lines as Debian's tools show them, each within 80 columns; none may begin with a dot, which
# would make it a control line (a dot alone is an empty line).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Проверяет заполненные формы отчётности, хранящиеся в книгах Excel\n"
    "(.xls, .xlsx, .xlt) и OpenDocument (.ods), по контрольным соотношениям,\n"
    "которые несёт каждая форма, и пишет отчёт Errors.txt.\n"
    ".\n"
    "В пакете окно программы (terv) и её спутник для командной строки\n"
    "(terv-check), который проверяет целые папки и пишет сводки CSV и JSON.\n"
    "Книги читаются собственным модулем программы: ни драйвер ODBC, ни офисный\n"
    "пакет не нужны.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Команда ТЕРВ <terv@example.org>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries' own list does not show: the desktop's opener shows the report, the manual
# and the templates. The window's own glyphs are PNG images inside it; the SVG plugins only draw
# an SVG icon theme in the file dialog, which works without them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, libqt6svg6")
set(CPACK_GENERATOR DEB)
include(CPack)
