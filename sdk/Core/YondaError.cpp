/*
 * Builds the SDK's standard errors by pairing each fixed code with a text from the strings table,
 * or with its default text.
 */
#include "sdk/Core/YondaError.h"

#include "sdk/Core/Helper/YondaStrings.h"

namespace parlix {

namespace yonda_error {
// The text is looked up on each call, so an error carries the wording the table gives when it is
// raised.
base::Error tableError(int code, std::string_view key, std::string_view defaultText) {
  return makeYondaError(code, YondaStrings::text(key, defaultText));
}
}  // namespace yonda_error

base::Error yondaDisconnectError() {
  return yonda_error::tableError(kYondaErrorDisconnected, kYondaDisconnectErrorKey, kYondaDisconnectErrorText);
}
base::Error yondaTimeoutError() {
  return yonda_error::tableError(kYondaErrorTimeout, kYondaTimeoutErrorKey, kYondaTimeoutErrorText);
}
base::Error yondaWriteTimeoutError() {
  return yonda_error::tableError(kYondaErrorWriteTimeout, kYondaWriteTimeoutErrorKey, kYondaWriteTimeoutErrorText);
}
base::Error yondaCannotConnectError() {
  return yonda_error::tableError(kYondaErrorCannotConnect, kYondaCannotConnectErrorKey, kYondaCannotConnectText);
}
base::Error yondaGetFileError() {
  return yonda_error::tableError(kYondaErrorGetFile, kYondaGetFileErrorKey, kYondaGetFileErrorText);
}
// This text has no key, so it bypasses the strings table.
base::Error yondaOpenFileError() { return makeYondaError(kYondaErrorOpenFile, kYondaOpenFileText); }

}  // namespace parlix
