// The report engine's error: a template that cannot be loaded or used, a printer that fails.
// Every message names the template file where one is involved, so the user knows what to fix.
#pragma once

#include "platform/dataset/errors.h"

namespace platform {

class EReportError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
