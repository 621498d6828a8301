#pragma once

#include <string>

namespace vexa::wrapper {

// Splits the applet module's file path into its folder and the applet name: the file name
// without folder, without its extension and without the Linux "lib" prefix, so that the name
// is the inspect.conf section users write ("Grabmono"). False when the path is longer than
// kMaxPathLength or the folder or the name would be empty.
bool SplitAppletModulePath(const std::string& path, std::string* folder, std::string* name);

}  // namespace vexa::wrapper
