# The application's information keys: resources/bundle.json with its "$(NAME)" placeholders filled from the
# CMake variable NAME or, failing that, the environment variable NAME, written to <build>/resources/. A
# placeholder left unfilled reads as "not configured" at run time. Client ids and the YouTube client secret
# come only from here, never from the source tree (docs/TESTING.md says how to register them).
set(DIVEZUZ_VERSION ${PROJECT_VERSION})
# The build number the forced-update gate compares: the version unless a release sets its own. The web site
# ("https://host", empty for a development build) and the statistics endpoint come from the release too.
if(NOT DEFINED DIVEZUZ_BUILD AND NOT DEFINED ENV{DIVEZUZ_BUILD})
    set(DIVEZUZ_BUILD ${PROJECT_VERSION})
endif()
file(READ ${PROJECT_SOURCE_DIR}/resources/bundle.json _bundle)
foreach(_name DIVEZUZ_TWITCH_CLIENT_ID DIVEZUZ_YOUTUBE_CLIENT_ID DIVEZUZ_YOUTUBE_CLIENT_SECRET DIVEZUZ_VERSION
              DIVEZUZ_BUILD DIVEZUZ_WEBSITE DIVEZUZ_TELEMETRY_ENDPOINT)
    if(DEFINED ${_name})
        set(_value "${${_name}}")
    elseif(DEFINED ENV{${_name}})
        set(_value "$ENV{${_name}}")
    else()
        continue()
    endif()
    string(REPLACE "\\" "\\\\" _value "${_value}")
    string(REPLACE "\"" "\\\"" _value "${_value}")
    string(REPLACE "$(${_name})" "${_value}" _bundle "${_bundle}")
endforeach()
set(_out ${CMAKE_BINARY_DIR}/resources/bundle.json)
set(_old "")
if(EXISTS ${_out})
    file(READ ${_out} _old)
endif()
if(NOT _old STREQUAL _bundle)
    file(WRITE ${_out} "${_bundle}")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/resources/bundle.json)
