// libpixfilert.so is the archive pixfile_impl linked whole: its exports are defined in the
// source files under src/. This file only gives the shared library target a source of its own.
