/* Debian's Qt source leaves out src/3rdparty/wintab; Wine's LGPL headers declare the same API. */
#pragma once
#include <windows.h>
#include </usr/include/wine/wine/windows/wintab.h>
