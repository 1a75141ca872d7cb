#pragma once
// The address an in-app browser loads for the one it is given. Outside web
// pages are reached only through the service's redirect proxy; anything
// else (a bundle file, an application's scheme) is loaded as it is.
//
// Main thread (reads the shared engine).

#include <string>

namespace parlix::web_address {

// http and https addresses become the proxy address that carries them; a
// text that is no URL gives "" (a blank page).
std::string proxiedURL(const std::string& address);

}  // namespace parlix::web_address
