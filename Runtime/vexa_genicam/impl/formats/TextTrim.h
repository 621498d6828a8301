// White-space trimming shared by the line-based file formats (link profiles, parameter dumps).
#pragma once

#include <string>

namespace vexa::genicam {

// The text without its leading and trailing white space (as std::isspace sees it).
std::string Trim(const std::string& text);

}  // namespace vexa::genicam
