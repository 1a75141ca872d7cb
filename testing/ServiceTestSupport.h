#pragma once
// Helpers shared by the local service's tests.

#include <zlib.h>

#include <string>
#include <vector>

#include "platform/base/Json.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix::service::test {

// One key pair per test program: generating RSA keys is slow.
inline const std::string& suitePrivateKey() {
  static const std::string pem = [] {
    auto pair = CredentialCipher::generateKeyPair();
    return pair ? pair->privatePem : std::string();
  }();
  return pem;
}

// Turns off the gateway's sign-in and idle time-outs (GatewayOptions). Tests on
// mock time advance minutes while a handshake or keep-alive is still on the
// real socket, which would close connections the time-outs are not about.
template <class GatewayOptions>
void noConnectionTimeOuts(GatewayOptions& options) {
  options.signInTimeout = 0;
  options.idleTimeout = 0;
}

// The first bytes of a 1 x 1 PNG: what the service reads a picture's type from.
inline std::string pngHead() {
  static const unsigned char bytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                                        'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 6, 0,  0,   0};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A text chat item with a typed body ({"id": 1, "body": {"text": …}}), the
// form the demo world's chats hold. A client sends its own texts as the bare
// text.
inline wire::Meta typedTextItem(const std::string& index, const std::string& text) {
  wire::Meta m;
  m.set_index(index);
  m.set_type(std::string(1, '\x01'));
  m.set_content(base::json::write({{"id", 1}, {"body", {{"text", text}}}}));
  return m;
}

// The text gzip-compressed, as a client sends its phone book; empty when
// zlib fails.
inline std::string gzip(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return done ? out : std::string();
}

// The bodies of the system notices kept in a folder of the service's store,
// oldest first ("<uid>-conv-2" holds a user's group notices); items that are
// no notice are left out.
template <class Store>
std::vector<nlohmann::json> noticeBodiesOf(const Store& store, const std::string& folder) {
  std::vector<nlohmann::json> bodies;
  for (const auto& item : store.folderItems(folder)) {
    wire::Meta meta;
    if (!meta.ParseFromString(item.bytes)) continue;
    auto content = nlohmann::json::parse(meta.content(), nullptr, false);
    if (content.is_object()) bodies.push_back(content.value("body", nlohmann::json()));
  }
  return bodies;
}

}  // namespace parlix::service::test
