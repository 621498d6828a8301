// libgenicam.so is the archive genicam_impl linked whole: its exports (VGC_EXPORT, see
// impl/Export.h) are defined in the impl files themselves. This file only gives the shared
// library target a source of its own.
