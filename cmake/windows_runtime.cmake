# Windows: version resources for the programs, and the DLLs and Qt plugins they need copied
# beside them, so that the build tree runs as it is (under Wine for the tests) and
# `cmake --install` lays out the portable package.

set(VELDRITH_RC_TEMPLATE ${PROJECT_SOURCE_DIR}/resources/program.rc.in)

# Gives `target` the window icon and version information that Explorer shows, and its
# application manifest.
function(add_windows_resources target description)
  set(RC_NAME "${target}")
  set(RC_FILE_NAME "${target}.exe")
  set(RC_DESCRIPTION "${description}")
  set(RC_ICON "${PROJECT_SOURCE_DIR}/resources/ico_ymap.ico")
  set(RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.manifest.in ${RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${VELDRITH_RC_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The C++ runtime of the compiler, shared by every program and DLL of the package.
set(VELDRITH_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
      if(EXISTS ${root}/lib/${dll})
        set(found ${root}/lib/${dll})
      endif()
    endforeach()
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "Cannot find ${dll} for the Windows package")
  endif()
  list(APPEND VELDRITH_RUNTIME_DLLS ${found})
endforeach()

# ICU's DLLs lie in the bin folder beside the import library's lib folder.
get_filename_component(icu_lib_dir "${ICU_UC_LIBRARY}" DIRECTORY)
file(GLOB icu_dlls "${icu_lib_dir}/../bin/icuuc*.dll" "${icu_lib_dir}/../bin/icudt*.dll")
list(APPEND VELDRITH_RUNTIME_DLLS ${icu_dlls})

# Copies `files` into `folder` of the build tree's bin, and installs them there as well.
function(deploy_beside_programs folder)
  set(destination ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder})
  file(MAKE_DIRECTORY ${destination})
  foreach(file IN LISTS ARGN)
    file(COPY ${file} DESTINATION ${destination})
  endforeach()
  install(FILES ${ARGN} DESTINATION ${folder})
endfunction()

deploy_beside_programs(. ${VELDRITH_RUNTIME_DLLS})

if(VELDRITH_BUILD_GUI)
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
  get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
  set(qt_plugins ${qt_bin}/../plugins)
  deploy_beside_programs(. ${qt_bin}/Qt6Core.dll ${qt_bin}/Qt6Gui.dll ${qt_bin}/Qt6Widgets.dll)
  deploy_beside_programs(platforms ${qt_plugins}/platforms/qwindows.dll)
  deploy_beside_programs(styles ${qt_plugins}/styles/qwindowsvistastyle.dll)
  deploy_beside_programs(imageformats ${qt_plugins}/imageformats/qico.dll)
  # Qt's own texts in French (file dialog, standard buttons): the cross-built Qt has no
  # catalogs, and the host's, of the same Qt release, are the same files. qtbase_fr.qm needs no
  # other catalog.
  find_file(VELDRITH_QTBASE_FR qtbase_fr.qm PATHS /usr/share/qt6/translations
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELDRITH_QTBASE_FR)
    message(FATAL_ERROR "Cannot find qtbase_fr.qm for the Windows package "
                        "(Debian package qt6-translations-l10n)")
  endif()
  deploy_beside_programs(translations ${VELDRITH_QTBASE_FR})
  # Only the tests use these: copied into the build tree, never installed.
  file(COPY ${qt_bin}/Qt6Test.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  file(COPY ${qt_plugins}/platforms/qoffscreen.dll
       DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/platforms)
endif()
