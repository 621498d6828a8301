// The operator accessors, made from the list of operator paths: each one calls the common
// accessor step of the applet object with its slot and path.
#include "FgFkWrapperImpl.h"

namespace vexa::wrapper {

#define GRABMONO_DEFINE_GETTER_GETTER(shortName, path)                                    \
  void FgFkWrapperImpl::get##shortName(void* value, std::uint32_t dma, std::int32_t type, \
                                       bool throwOnError) {                               \
    readOperator(OperatorSlot::shortName, path, value, dma, type, throwOnError);          \
  }
#define GRABMONO_DEFINE_GETTER_NO_GETTER(shortName, path)
#define GRABMONO_DEFINE_SETTER_SETTER(shortName, path)                                          \
  void FgFkWrapperImpl::set##shortName(const void* value, std::uint32_t dma, std::int32_t type, \
                                       bool throwOnError) {                                     \
    writeOperator(OperatorSlot::shortName, path, value, dma, type, throwOnError);               \
  }
#define GRABMONO_DEFINE_SETTER_NO_SETTER(shortName, path)
#define GRABMONO_DEFINE_ACCESSORS(shortName, path, getter, setter) \
  GRABMONO_DEFINE_GETTER_##getter(shortName, path) GRABMONO_DEFINE_SETTER_##setter(shortName, path)

GRABMONO_OPERATOR_PATHS(GRABMONO_DEFINE_ACCESSORS)

}  // namespace vexa::wrapper
