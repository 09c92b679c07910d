#!/bin/sh
# nrk runs where there is no display: it must not need Qt's GUI or widgets,
# X11 or OpenGL (ldd lists every library the loader would bring in).
command -v ldd >/dev/null 2>&1 || { echo "ldd not found"; exit 77; }
libs=$(ldd "$1") || { echo "ldd failed on $1"; exit 1; }
echo "$libs"
if echo "$libs" | grep -E 'libQt6(Widgets|Gui|OpenGL)|libX11|libxcb|libGL|libOpenGL|libGLX|libEGL'; then
  echo "nrk links a windowing library"
  exit 1
fi
