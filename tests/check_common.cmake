# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the source checks run with `cmake -P`.

# Sources (*.h, *.cpp) at any depth under the folders given after REGEX whose lines match
# REGEX: one entry "  FILE includes LINES" per such file, in OUT.
function(sources_including out regex)
  set(found "")
  foreach(dir ${ARGN})
    file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
    foreach(f ${files})
      file(STRINGS ${f} lines REGEX "${regex}")
      if(lines)
        string(JOIN " " text ${lines})
        list(APPEND found "  ${f} includes ${text}\n")
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Stops the check with HEADING and the problems under it, when there are any.
function(fail_on problems heading)
  if(problems)
    string(JOIN "" text ${problems})
    message(FATAL_ERROR "${heading}:\n${text}")
  endif()
endfunction()
