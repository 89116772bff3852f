# Fails when the dynamic loader would load a sound or GUI library for any of the given
# programs: the command line and the demo directory run headless, and every such
# library costs start-up time.
#   cmake -DLDD=/usr/bin/ldd -P ForbiddenLibraries.cmake PROGRAM...

set(forbidden
  "^libSDL2[-.]" "^libmpg123\\." "^libpulse" "^libasound\\."
  "^libQt6Gui\\." "^libQt6Widgets\\." "^libQt6OpenGL" "^libX11\\." "^libxcb\\."
  "^libwayland-client\\." "^libGL\\." "^libEGL\\." "^libOpenGL\\.")

if(NOT LDD)
  set(LDD ldd)
endif()

# The arguments after the script's own name are the programs.
set(programs)
set(afterScript FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(afterScript)
    list(APPEND programs "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} MATCHES "ForbiddenLibraries\\.cmake$")
    set(afterScript TRUE)
  endif()
endforeach()
if(NOT programs)
  message(FATAL_ERROR "No program to check given")
endif()

set(found)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${LDD} ${program}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${LDD} ${program} failed (${result}): ${error}${output}")
  endif()
  get_filename_component(name ${program} NAME)
  string(REPLACE "\n" ";" lines "${output}")
  set(libraries)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t].*" "" library "${line}")
    if(library)
      get_filename_component(library ${library} NAME)
      list(APPEND libraries ${library})
    endif()
  endforeach()
  # Both programs are Qt programs: without Qt Core in the list the output was not read.
  if(NOT libraries MATCHES "libQt6Core\\.")
    message(FATAL_ERROR "${name}: no libQt6Core in the output of ldd, which was:\n${output}")
  endif()
  foreach(library IN LISTS libraries)
    foreach(pattern IN LISTS forbidden)
      if(library MATCHES "${pattern}")
        list(APPEND found "${name} loads ${library}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " report)
  message(FATAL_ERROR "Sound or GUI libraries where none may be:\n  ${report}")
endif()
list(JOIN programs ", " checked)
message(STATUS "No sound or GUI library in ${checked}")
