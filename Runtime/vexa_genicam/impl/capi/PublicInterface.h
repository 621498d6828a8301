// The public C header as the library's own sources see it: the handle types are the board and
// camera model's objects, so the compiler checks every export against its declaration.
#pragma once

#include "Export.h"
#include "model/VgcTypes.h"
