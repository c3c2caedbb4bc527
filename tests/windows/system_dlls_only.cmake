# cmake -DOBJDUMP=... -DPROGRAM=... -P system_dlls_only.cmake
cmake_minimum_required(VERSION 3.25)
# Fails when PROGRAM imports a DLL that a plain Windows installation does not have (zlib1.dll,
# libstdc++-6.dll, libwinpthread-1.dll, ...): the program is shipped as a single .exe.
set(system_dlls advapi32 bcrypt comctl32 comdlg32 gdi32 kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32
                ws2_32
                # and those a static Qt brings into the window, all part of every Windows 10
                authz d3d9 d3d11 dwmapi dxgi imm32 mpr netapi32 shcore userenv uxtheme version winmm wtsapi32)

# objdump speaks the user's language; the lines read below are its English ones.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANGUAGE= ${OBJDUMP} -p ${PROGRAM}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${status}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imported DLLs found in ${PROGRAM}: not a Windows program?")
endif()
set(foreign "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  if(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not have: ${foreign}")
endif()
message(STATUS "${PROGRAM}: imports only system DLLs")
