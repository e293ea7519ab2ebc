# The studio as a desktop application: its entry in the applications menu, its icon in the hicolor theme at
# the usual sizes, and its AppStream description, all named by the application's id. The window says the
# same id (its desktop file name) and the entry's StartupWMClass (its X11 class), so the task bar groups the
# window under the icon.
set(DIVEZUZ_APP_ID com.maridel.Rurezov)
set(DIVEZUZ_ICON_SIZES 16 22 24 32 48 64 128 256 512)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(divezuz_icon_svg ${PROJECT_SOURCE_DIR}/resources/icons/divezuz.svg)
set(divezuz_icon_pngs)
foreach(size ${DIVEZUZ_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/desktop/icons/${size}/${DIVEZUZ_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/desktop/icons/${size}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${divezuz_icon_svg}
                       DEPENDS ${divezuz_icon_svg})
    list(APPEND divezuz_icon_pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(divezuz_desktop_icons ALL DEPENDS ${divezuz_icon_pngs})
install(FILES ${divezuz_icon_svg} DESTINATION share/icons/hicolor/scalable/apps RENAME ${DIVEZUZ_APP_ID}.svg)

configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/app.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/desktop/${DIVEZUZ_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${DIVEZUZ_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The entry runs the program by its full path under the prefix the install is made for, which
# `cmake --install --prefix` may choose only then: the entry is written at install time.
install(CODE "
    set(DIVEZUZ_APP_ID \"${DIVEZUZ_APP_ID}\")
    set(DIVEZUZ_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/divezuz\")
    configure_file(\"${PROJECT_SOURCE_DIR}/resources/desktop/app.desktop.in\"
                   \"${PROJECT_BINARY_DIR}/desktop/install/${DIVEZUZ_APP_ID}.desktop\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/desktop/install/${DIVEZUZ_APP_ID}.desktop\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
")
