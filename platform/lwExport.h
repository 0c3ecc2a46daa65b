// Symbol export of the shared libraries. The library is compiled with hidden visibility; every
// public header wraps its declarations in ORVANE_PUBLIC_BEGIN / ORVANE_PUBLIC_END, which gives
// them default visibility, so what a client can name is exported and everything defined only in
// a source file (worker internals, local helpers) stays inside the library.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define ORVANE_PUBLIC_END _Pragma("GCC visibility pop")
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_PUBLIC_BEGIN
#define ORVANE_PUBLIC_END
#define ORVANE_API
#endif

// LW_VCL, which the public headers' class layouts depend on: a program compiled without it gets
// the value of the installed deliverable it uses, or, in the source tree, stops.
#ifndef LW_VCL
#include "platform/lwExport_deliverable.h"
#endif
