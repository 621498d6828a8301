// Marks a function as an export of libgenicam.so. Everything else of the library is hidden.
// Use on definitions and declarations alike:
//   extern "C" VGC_EXPORT int32_t Vgc_getIntegerValue(...);
#pragma once

#define VGC_EXPORT __attribute__((visibility("default")))
