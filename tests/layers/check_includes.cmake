# The layers' include rule: a file under src/FOLDER/ may include our own
# headers only from the folders its row of the table names (and its own).
# Qt and POSIX headers belong to platform/ alone. docs/architecture.md
# explains the order.
#
#   cmake -DSRC=<source tree>/src -P check_includes.cmake
#
# Prints every include that crosses a layer the wrong way and fails.

# folder     | may include (besides itself)
set(LAYER_platform "")
set(LAYER_settings "platform")
set(LAYER_term     "platform")
set(LAYER_comm     "platform;settings;term")
set(LAYER_xfer     "platform;settings;term;comm")
set(LAYER_script   "platform;settings;term;comm;xfer")
set(LAYER_display  "platform;term")
set(LAYER_keyboard "platform;settings;term;comm;display")
set(LAYER_config   "platform;settings;term;comm;display;keyboard")
set(LAYER_app      "platform;settings;term;comm;xfer;script;display;keyboard;config")
set(LAYER_cli      "platform;settings;term;comm;xfer;script;display;keyboard;config;app")
set(LAYERS platform settings term comm xfer script display keyboard config app cli)

# Headers of the system that only the platform layer sees.
set(PLATFORM_ONLY "^(Q[A-Za-z]|Qt|unistd\\.h|fcntl\\.h|termios\\.h|poll\\.h|pty\\.h|dirent\\.h|signal\\.h|sys/|netinet/|arpa/|netdb\\.h|X11/)")

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "check_includes: SRC (the src folder) is not given or not a folder: '${SRC}'")
endif()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
list(SORT files)
set(errors 0)
set(checked 0)
foreach(rel ${files})
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(folder STREQUAL rel)
    continue()  # a file at the top of src/ (version.h.in) belongs to everyone
  endif()
  list(FIND LAYERS "${folder}" known)
  if(known EQUAL -1)
    message("${rel}: folder '${folder}/' has no row in the layer table")
    math(EXPR errors "${errors} + 1")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(allowed ${LAYER_${folder}} ${folder})
  file(STRINGS "${SRC}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      string(REGEX MATCH "^[^/]+" top "${target}")
      if(top STREQUAL target)
        continue()  # no folder: a generated header (version.h) or a neighbour
      endif()
      list(FIND LAYERS "${top}" is_layer)
      if(is_layer EQUAL -1)
        continue()  # not one of our folders (tests/support and the like)
      endif()
      list(FIND allowed "${top}" ok)
      if(ok EQUAL -1)
        message("${rel}: includes \"${target}\": ${folder}/ may not use ${top}/ (it may use: ${LAYER_${folder}})")
        math(EXPR errors "${errors} + 1")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(target "${CMAKE_MATCH_1}")
      if(NOT folder STREQUAL "platform" AND target MATCHES "${PLATFORM_ONLY}")
        message("${rel}: includes <${target}>: only platform/ sees Qt and system headers")
        math(EXPR errors "${errors} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_includes: no source files under ${SRC}")
endif()
if(errors GREATER 0)
  message(FATAL_ERROR "check_includes: ${errors} violation(s) of the layer table (${checked} files checked)")
endif()
message("check_includes: ${checked} files follow the layer table")
