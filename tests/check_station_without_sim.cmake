# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.25)
# Fails when PROGRAM carries the simulator: it defines a function or object that the simulator
# library SIM_LIB defines, or a source under the folders SOURCES (separated by commas) includes
# a header of src/sim. NM is the symbol lister of the toolchain.
include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)
string(REPLACE "," ";" source_dirs "${SOURCES}")
sources_including(bad "^[ \t]*#[ \t]*include[ \t]*\"sim/" ${source_dirs})

# The simulator's own definitions: its external code and data symbols (weak symbols are inline
# functions and templates that any library may carry).
execute_process(COMMAND ${NM} -g --defined-only ${SIM_LIB} OUTPUT_VARIABLE sim_out
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${SIM_LIB}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TDBR] [^\n]+" sim_lines "${sim_out}")
list(LENGTH sim_lines sim_count)
if(sim_count EQUAL 0)
  message(FATAL_ERROR "no symbols found in ${SIM_LIB}")
endif()
execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE program_out
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
set(found "")
foreach(line ${sim_lines})
  string(REGEX REPLACE "^[0-9a-fA-F]+ [TDBR] " "" symbol "${line}")
  string(FIND "${program_out}" " ${symbol}\n" at)
  if(NOT at EQUAL -1)
    list(APPEND found ${symbol})
  endif()
endforeach()
if(found)
  list(LENGTH found n)
  list(GET found 0 first)
  list(APPEND bad "  ${PROGRAM} holds ${n} symbols of the simulator, first ${first}\n")
endif()

fail_on("${bad}" "the simulator reaches the program")
message(STATUS "${PROGRAM}: none of the simulator's ${sim_count} symbols")
