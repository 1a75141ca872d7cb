#pragma once
// Errors the SDK raises: one domain, fixed codes, texts looked up by key.

#include <string>
#include <string_view>

#include "platform/base/Error.h"

namespace parlix {

inline constexpr std::string_view kYondaErrorDomain = "YondaErrorDomain";

// Codes of kYondaErrorDomain.
inline constexpr int kYondaErrorMissingArgument = 11;    // a required argument is missing
inline constexpr int kYondaErrorNotRunning = 13;         // the SDK is not set up / not running
inline constexpr int kYondaErrorWrongAccount = 14;       // handshake code 600
inline constexpr int kYondaErrorNeedUpgrade = 15;        // handshake code 601
inline constexpr int kYondaErrorTokenRefused = 16;       // handshake code 902, 903 or 401
inline constexpr int kYondaErrorServiceChanged = 17;     // handshake code 904: the service's key is another
inline constexpr int kYondaErrorWorkFolderMissing = 21;  // the working folder does not exist
inline constexpr int kYondaErrorWorkFolderCreate = 22;   // the working folder cannot be prepared
inline constexpr int kYondaErrorThumbnailTooLarge = 22;  // a thumbnail above the size limit
inline constexpr int kYondaErrorGetFile = 23;            // a get-file reply without slices
inline constexpr int kYondaErrorNotAFolder = 24;         // the working folder is not a folder
inline constexpr int kYondaErrorOpenFile = 25;           // a local file cannot be opened for writing
inline constexpr int kYondaErrorDisconnected = 31;       // the channel is down
inline constexpr int kYondaErrorTimeout = 32;            // a request timer fired
inline constexpr int kYondaErrorWriteTimeout = 34;       // a socket write timed out
inline constexpr int kYondaErrorCannotConnect = 35;      // no gateway host accepted the connection

// Keys of the "YondaSDK" strings table and their default texts.
inline constexpr std::string_view kYondaStringsTable = "YondaSDK";
inline constexpr std::string_view kYondaDisconnectErrorKey = "YondaDisconnectError";
inline constexpr std::string_view kYondaDisconnectErrorText = "network disconnected";
inline constexpr std::string_view kYondaTimeoutErrorKey = "YondaTimeoutError";
inline constexpr std::string_view kYondaTimeoutErrorText = "operation timeout";
inline constexpr std::string_view kYondaWriteTimeoutErrorKey = "YondaWriteTimeoutError";
inline constexpr std::string_view kYondaWriteTimeoutErrorText = "write timeout";
inline constexpr std::string_view kYondaGetFileErrorKey = "YondaGetFileError";
inline constexpr std::string_view kYondaGetFileErrorText = "YondaGetFile";
inline constexpr std::string_view kYondaCannotConnectErrorKey = "YondaCannotConnectError";
inline constexpr std::string_view kYondaCannotConnectText = "Socket can't connect to servers";
inline constexpr std::string_view kYondaOpenFileText = "open local file for write failed";
inline constexpr std::string_view kYondaNotRunningText = "Network is disconnect";

// The userInfo key that carries the description, as the delegate side reads it.
inline constexpr std::string_view kYondaLocalizedDescriptionKey = "NSLocalizedDescription";

// An error of kYondaErrorDomain with `description` as text (also under
// kYondaLocalizedDescriptionKey in userInfo).
inline base::Error makeYondaError(int code, std::string_view description) {
  nlohmann::json info = nlohmann::json::object();
  info[std::string(kYondaLocalizedDescriptionKey)] = std::string(description);
  return base::Error::make(std::string(kYondaErrorDomain), code, std::string(description), std::move(info));
}

// The standard errors. Texts with a key come from the "YondaSDK" strings
// table, with the default texts above when the table has none.
base::Error yondaDisconnectError();
base::Error yondaTimeoutError();
base::Error yondaWriteTimeoutError();
base::Error yondaCannotConnectError();
base::Error yondaGetFileError();
base::Error yondaOpenFileError();

}  // namespace parlix
