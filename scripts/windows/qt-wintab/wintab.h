/* Debian's Qt source leaves out src/3rdparty/wintab; Wine's LGPL headers declare the same API,
   with a macro of Wine's own for their A/W type names. */
#pragma once
#include <windows.h>
#ifndef DECL_WINELIB_TYPE_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#include </usr/include/wine/wine/windows/wintab.h>
#ifndef API
#define API WINAPI /* the calling convention's name in Wacom's own header */
#endif
