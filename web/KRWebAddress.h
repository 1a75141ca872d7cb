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

// True for the service's own pages that show the signed-in person's things
// (a group's plug-in page): the API host's scheme, host, port and the page's
// path exactly. Only these may be sent the session, and only when the app
// opens them itself.
bool isSignedInPage(const std::string& address);

// The address of the page behind `shown`: for the service's proxy address
// the page it carries, else `shown` itself. What a person shares or copies
// is the page, not the way the browser reached it.
std::string pageAddress(const std::string& shown);

}  // namespace parlix::web_address
