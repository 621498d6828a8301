# cmake -DLIST=<export list> -DSCRIPT=<version script> -P WriteVersionScript.cmake
# Turns an export list into a linker version script that exports exactly those names.
# The list holds one entry a line; '#' starts a comment. A plain entry is a C name. An entry
# with "::" is a C++ pattern over demangled names, where '*' and '?' are wildcards (write a
# space as '?': "typeinfo?for?GenApi::*").
file(STRINGS "${LIST}" lines)
set(c_names "")
set(cxx_patterns "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" entry "${line}")
  string(STRIP "${entry}" entry)
  if(entry STREQUAL "")
    continue()
  elseif(entry MATCHES "::")
    string(APPEND cxx_patterns "      ${entry};\n")
  else()
    string(APPEND c_names "    ${entry};\n")
  endif()
endforeach()
set(content "{\n  global:\n${c_names}")
if(NOT cxx_patterns STREQUAL "")
  string(APPEND content "    extern \"C++\" {\n${cxx_patterns}    };\n")
endif()
string(APPEND content "  local: *;\n};\n")
file(WRITE "${SCRIPT}.new" "${content}")
file(COPY_FILE "${SCRIPT}.new" "${SCRIPT}" ONLY_IF_DIFFERENT)
file(REMOVE "${SCRIPT}.new")
