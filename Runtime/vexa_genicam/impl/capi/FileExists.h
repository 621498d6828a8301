#pragma once

namespace vexa::genicam::capi {

// True when path is not null and the file it names opens for reading (a link counts by what it
// points to). The open never waits for a FIFO's writer; it waits as a plain open does for the
// holder of a lease to let go.
bool FileExists(const char* path);

}  // namespace vexa::genicam::capi
