// Declarations of the operator accessors, made from the list of operator paths: expanded inside
// the applet object's class. Every accessor takes (value, dma, type, throwOnError): a getter
// reads its operator into value, a setter writes the value that value points to.
#pragma once

#include "OperatorPaths.h"

#define GRABMONO_DECLARE_GETTER_GETTER(shortName) \
  void get##shortName(void* value, std::uint32_t dma, std::int32_t type, bool throwOnError);
#define GRABMONO_DECLARE_GETTER_NO_GETTER(shortName)
#define GRABMONO_DECLARE_SETTER_SETTER(shortName) \
  void set##shortName(const void* value, std::uint32_t dma, std::int32_t type, bool throwOnError);
#define GRABMONO_DECLARE_SETTER_NO_SETTER(shortName)
#define GRABMONO_DECLARE_ACCESSORS(shortName, path, getter, setter) \
  GRABMONO_DECLARE_GETTER_##getter(shortName) GRABMONO_DECLARE_SETTER_##setter(shortName)

// Every accessor of the list, as member declarations.
#define GRABMONO_OPERATOR_ACCESSOR_DECLARATIONS GRABMONO_OPERATOR_PATHS(GRABMONO_DECLARE_ACCESSORS)
