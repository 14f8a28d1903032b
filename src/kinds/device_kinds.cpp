#include "kinds/device_kinds.h"

namespace orvik::kinds {

// A registration that does not hold together stops the build.
static_assert(RegistrationFault(kDeviceKinds) == nullptr);

}  // namespace orvik::kinds
