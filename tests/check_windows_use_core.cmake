# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.25)
# Fails when a window (any source under SRC/ui) includes the line, the store, the history or
# the broker directly: the engine, a port, the archive store, history/ or mqtt/. Windows reach
# them only through the station core and its controller (SRC/ui/station/controller.*), which
# alone is let through.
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
message(STATUS "windows reach the line and the archives through the station core")
