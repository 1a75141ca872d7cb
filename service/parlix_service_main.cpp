// parlix-service: the local gateway for the demo and manual tests.
//
//   parlix-service [--port N] [--accounts FILE] [--key FILE]
//                  [--public-key-out FILE] [--min-client-version V]
//
// Listens on 127.0.0.1 (port 0, the default, picks a free one) and prints
// "gateway listening on 127.0.0.1:<port>". Without --accounts it loads the
// demo accounts. Without --key it makes a new key pair; --public-key-out
// writes the public half for the client's settings. Stops on SIGINT/SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "service/Gateway.h"

#ifndef PARLIX_SERVICE_DEMO_ACCOUNTS
#define PARLIX_SERVICE_DEMO_ACCOUNTS "demo-accounts.json"
#endif

namespace {

int usage(const char* message) {
  std::cerr << "parlix-service: " << message << "\n"
            << "usage: parlix-service [--port N] [--accounts FILE] [--key FILE]"
               " [--public-key-out FILE] [--min-client-version V]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace parlix;
  base::markMainThread();

  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  service::GatewayOptions options;
  std::string accountsPath = PARLIX_SERVICE_DEMO_ACCOUNTS;
  std::string publicKeyOut;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--port") {
      const char* v = value();
      if (!v) return usage("--port needs a number");
      char* end = nullptr;
      long port = std::strtol(v, &end, 10);
      if (*v == '\0' || *end != '\0' || port < 0 || port > 65535) return usage("bad port");
      options.port = uint16_t(port);
    } else if (arg == "--accounts") {
      const char* v = value();
      if (!v) return usage("--accounts needs a file");
      accountsPath = v;
    } else if (arg == "--key") {
      const char* v = value();
      if (!v) return usage("--key needs a file");
      auto pem = base::file::readString(v);
      if (!pem) return usage("the key file cannot be read");
      options.privateKeyPem = *pem;
    } else if (arg == "--public-key-out") {
      const char* v = value();
      if (!v) return usage("--public-key-out needs a file");
      publicKeyOut = v;
    } else if (arg == "--min-client-version") {
      const char* v = value();
      if (!v) return usage("--min-client-version needs a version");
      options.minClientVersion = v;
    } else if (arg == "--help" || arg == "-h") {
      usage("the local gateway");
      return 0;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }

  auto gateway = service::Gateway::make(options);
  auto text = base::file::readString(accountsPath);
  if (!text) return usage(("cannot read " + accountsPath).c_str());
  auto config = base::json::parse(*text);
  base::Error error;
  if (!config || !gateway->loadConfig(*config, &error)) {
    std::cerr << "parlix-service: " << accountsPath << ": "
              << (config ? error.description : std::string("not JSON")) << "\n";
    return 1;
  }
  if (auto failure = gateway->start()) {
    std::cerr << "parlix-service: " << failure->description << "\n";
    return 1;
  }
  if (!publicKeyOut.empty() && !base::file::writeAtomically(publicKeyOut, gateway->publicKeyPem(), &error)) {
    std::cerr << "parlix-service: " << error.description << "\n";
    return 1;
  }
  std::cout << "gateway listening on 127.0.0.1:" << gateway->port() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  gateway->stop();
  return 0;
}
