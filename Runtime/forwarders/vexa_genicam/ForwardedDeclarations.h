// Declarations of every export of the camera-control forwarder, with the signatures of the
// camera-control interface. The forwarder's definitions are checked against them.
#pragma once

#include "ForwardedExports.h"

extern "C" {

// Each PLAIN line becomes a C declaration returning int32_t with its listed parameters. OWN lines
// expand to nothing here and are declared by hand below, since their shapes differ.
#define VGC_DECLARE_PLAIN(ordinal, name, parameters, arguments) int32_t name parameters;
#define VGC_DECLARE_OWN(ordinal, name)
VGC_FORWARDED_EXPORTS(VGC_DECLARE_PLAIN, VGC_DECLARE_OWN)
#undef VGC_DECLARE_PLAIN
#undef VGC_DECLARE_OWN

int32_t Vgc_initBoard(Fg_Struct* fg, uint32_t controllerFlag, VgcBoardHandle** board);
int32_t Vgc_initBoardEx(Fg_Struct* fg, uint32_t controllerFlag, VgcBoardHandle** board,
                        uint32_t portMask, int32_t reserved);
// Returns nothing, unlike the plain forwarders.
void Vgc_freeBoard(VgcBoardHandle* board);
int32_t Vgc_LoadConnectionProfile(Fg_Struct* fg, const char* file, VgcConnectionProfile** profile);
int32_t Vgc_UnloadConnectionProfile(VgcConnectionProfile* profile);
// Returns a string instead of a status code.
const char* Vgc_getErrorDescription(int32_t code);
int32_t Vgc_callInternalFunction(int32_t function, void* argument, void* reserved);
int32_t Vgc_isCameraAvailable(VgcBoardHandle* board, uint32_t portIndex);
int32_t Vgc_isCameraAvailableAtIndex(VgcBoardHandle* board, uint32_t index);
// Returns a pointer instead of a status code.
const VgcCameraInfo* Vgc_getCameraInfo(VgcCameraHandle* camera);
int32_t Vgc_getCamera(VgcBoardHandle* board, uint32_t portIndex, VgcCameraHandle** camera);
int32_t Vgc_getCameraByIndex(VgcBoardHandle* board, uint32_t index, VgcCameraHandle** camera);
int32_t Vgc_CxpConnect(VgcBoardHandle* board, VgcCameraHandle* camera);
int32_t Vgc_LinkConnect(VgcBoardHandle* board, VgcCameraHandle* camera);
int32_t Vgc_LinkDisconnect(VgcCameraHandle* camera);
}
