// Symbol visibility of the engine's public classes and functions. The library is built with
// hidden visibility by default; everything an application uses across the shared-object
// boundary (interfaces, exceptions, strings, node-map references) carries this mark so that
// its type information is shared and dynamic casts and catch clauses work across it.
#pragma once

#define GENICAM_API __attribute__((visibility("default")))
