# Fails when an include points up a layer: platform/ may include nothing of lib/, shell/ or a
# program; lib/ nothing of shell/ or a program; shell/ nothing of a program.
# Run as a script: cmake -DROOT=<source folder> -P check_layers.cmake
set(programs "server|scanapp|scheduler")
set(rules
    "platform|lib|shell|${programs}"
    "lib|shell|${programs}"
    "shell|${programs}")
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts layer)
  list(JOIN parts "|" forbidden)
  file(GLOB_RECURSE files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})/")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH rel "${ROOT}" "${file}")
      string(STRIP "${line}" line)
      string(APPEND violations "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Includes that point up a layer:\n${violations}")
endif()
