# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source of the core or of the simulator includes a Qt header or a header of a
# front end.
include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)
set(dirs "")
foreach(dir model comm calib archive report sim station history mqtt)
  list(APPEND dirs ${SRC}/${dir})
endforeach()
sources_including(bad "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt)" ${dirs})
fail_on("${bad}" "core sources include Qt headers")
# Nor a header of a front end: the windows, kalvorctl, the printing and drawing code sit above.
sources_including(upward "^[ \t]*#[ \t]*include[ \t]*\"(ui|cli|app|printout|picture)/" ${dirs})
fail_on("${upward}" "core sources include headers of the front ends")
