// Marks a function as an export of libvexa_genicam.so; everything else of the library is hidden.
#pragma once

#define VGC_FORWARDER_EXPORT __attribute__((visibility("default")))
