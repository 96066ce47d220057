// The Windows API for the Windows backends. Include it after every project header:
// <windows.h> defines as macros many names the platform layer declares itself (the
// message functions, the comm constants, RGB, FindResource), so the macros that
// would rename our own functions are removed here. The constants keep their
// macros: they carry the same values as ours. Calls into Windows are written with
// :: (::GetLastError, ::DWORD), since our namespace has functions and types of the
// same names.
#pragma once

#include <windows.h>

#undef CreateWindow
#undef DispatchMessage
#undef FindResource
#undef GetMessage
#undef PeekMessage
#undef PostMessage
#undef SendMessage
#undef SendMessageTimeout
#undef RegisterWindowClass
#undef MessageBox
#undef RGB
#undef GetObject
#undef DrawText
#undef ExtTextOut
#undef GetCurrentDirectory
#undef SetCurrentDirectory
