# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.25)
# Fails when a window (any source under SRC/ui) includes the line, the store, the history or
# the broker directly: the engine, a port, the archive store, history/ or mqtt/. Windows reach
# them only through the station core and its controller (SRC/ui/station/controller.*), which
# alone is let through.
#
# Fails too when a window assigns a field of the station (`st_.settings.main = …`,
# `st_.pan.*open_ = true`, `st->service_mode = false`) or binds a reference that can write one:
# the station's state changes only through its named operations. The station and its session (SRC/ui/station/station.*, session.*) keep
# that state and are let through; so is the object being edited (`st_.model…`), which the
# set-up windows store their forms into.
include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)
set(forbidden "comm/serial_port|comm/net_port|comm/com_port|comm/background_open|comm/command_engine|comm/line_trace|archive/archive_store|history/|mqtt/")
sources_including(found "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})" ${SRC}/ui)
set(bad "")
foreach(entry ${found})
  if(NOT entry MATCHES "/ui/station/controller\\.(h|cpp) includes")
    list(APPEND bad "${entry}")
  endif()
endforeach()
fail_on("${bad}" "windows include the line, the store, the history or the broker directly")

# `st_.FIELD…` or `st->FIELD…` (a call's parentheses, members and indexes after it) followed by
# an assignment or a compound assignment, not a comparison.
set(field "(^|[^A-Za-z0-9_])(st_?(\\.|->)([A-Za-z_][A-Za-z0-9_]*))")
set(assigned "${field}(\\(\\))?([.[][^;=<>!]*)?[ \t]*([-+*/%|&^]|<<|>>)?=([^=]|$)")
# A reference through which the window could write one: `uint16_t& f = st_.settings.flags`.
set(bound "^[ \t]*([A-Za-z_][A-Za-z0-9_:<>, ]*)&[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*st_?(\\.|->)([A-Za-z_][A-Za-z0-9_]*)")
file(GLOB_RECURSE windows ${SRC}/ui/*.h ${SRC}/ui/*.cpp)
set(bad "")
foreach(f ${windows})
  if(f MATCHES "/ui/station/(station|session)\\.(h|cpp)$")
    continue()
  endif()
  file(STRINGS ${f} lines REGEX "st_?(\\.|->)[A-Za-z_]")
  foreach(line ${lines})
    set(writes FALSE)
    if(line MATCHES "${assigned}" AND NOT CMAKE_MATCH_4 STREQUAL "model")
      set(writes TRUE)
    elseif(line MATCHES "${bound}" AND NOT CMAKE_MATCH_3 STREQUAL "model"
           AND NOT CMAKE_MATCH_1 MATCHES "^const[ \t]")
      set(writes TRUE)
    endif()
    if(writes)
      string(STRIP "${line}" line)
      list(APPEND bad "  ${f} assigns ${line}\n")
    endif()
  endforeach()
endforeach()
fail_on("${bad}" "windows assign the station's fields instead of calling its operations")
message(STATUS "windows reach the line and the archives through the station core and change the station through its operations")
