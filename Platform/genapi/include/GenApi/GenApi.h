// The GenICam node-map engine: the one header an application includes. It declares the
// strings and exceptions (namespace GenICam) and the node map, its node interfaces, smart
// pointers and the node-map factory (namespace GenApi).
#pragma once

#include <GCBase/GCException.h>
#include <GCBase/GCString.h>
#include <GenApi/Interfaces.h>
#include <GenApi/NodeMapRef.h>
#include <GenApi/Pointer.h>
#include <GenApi/Types.h>
