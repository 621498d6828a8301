// Turns the text of a GenICam description file into node descriptions.
#pragma once

#include "Description.h"

#include <cstddef>

namespace GenApi::impl {

// Parses a description of schema 1.0 or 1.1, with or without UTF-8 byte-order mark and XML
// name spaces. Groups are flattened into their nodes and every StructReg is split into one
// MaskedIntReg per StructEntry; named nodes defined inside others become nodes of their own.
// A text that is not well-formed XML, is nested too deeply or
// is not a register description raises GenICam::RuntimeException naming the line.
Description ReadDescription(const char* text, size_t size);

}  // namespace GenApi::impl
