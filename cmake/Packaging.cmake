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

set(CPACK_PACKAGE_NAME terv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "Команда ТЕРВ")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Модуль проверки по ТЕРВ: проверка заполненных форм отчётности")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Проверяет заполненные формы отчётности, хранящиеся в книгах Excel (.xls, .xlsx, .xlt), по "
    "контрольным соотношениям, которые несёт каждая форма, и пишет отчёт Errors.txt. Окно "
    "программы (terv) и её спутник для командной строки (terv-check). Книги читаются собственным "
    "модулем программы: ни драйвер ODBC, ни офисный пакет не нужны.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Команда ТЕРВ <terv@example.org>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries' own list does not show: the SVG plugins draw the desktop's icon theme in the
# file dialog (the window's own glyphs are PNG images inside it), and the desktop's opener shows
# the report, the manual and the templates.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, xdg-utils, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_GENERATOR DEB)
include(CPack)
