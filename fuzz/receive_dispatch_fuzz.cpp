// Sync replies, unread pushes and notice pushes from the gateway, run through
// the session's receive dispatch with a delegate that reads every argument.
// The first byte chooses the message (modulo 4: 0 and 2 a SyncResp, 1 a
// GetItemUnreadResp, 3 a notice's JSON bytes); the rest is its serialised
// form.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "platform/base/Log.h"
#include "sdk/Core/Manager/SessionReceive.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/proto/Fenro.pb.h"

namespace {

using namespace parlix;

// Grows over the whole process and is never reset between inputs. Being unsigned, it wraps rather
// than overflows.
size_t gSink = 0;

// Asks only for the size and does not walk the bytes. The two overloads let the callbacks below
// pass text and data alike.
void touch(const std::string& s) { gSink += s.size(); }
void touch(const base::Data& d) { gSink += d.size(); }

// Several parameters in a row share the type Text, so the compiler won't notice two of them
// swapped: direct messages give id, from, to, while group messages give id, gid, from.
std::shared_ptr<YondaSDKDelegate> makeDelegate() {
  auto d = std::make_shared<YondaSDKDelegate>();
  using Err = YondaSDKDelegate::Err;
  using Text = const std::string&;
  using Bytes = const base::Data&;
  d->onRecvMsg = [](YondaSDK*, Text id, Text from, Text to, int32_t, int32_t, Bytes c, Bytes e, const Err&) {
    touch(id), touch(from), touch(to), touch(c), touch(e);
  };
  d->onRecvGroupMsg = [](YondaSDK*, Text id, Text gid, Text from, int32_t, int32_t, Bytes c, Bytes e, const Err&) {
    touch(id), touch(gid), touch(from), touch(c), touch(e);
  };
  d->onRecvVoice = [](YondaSDK*, Text id, Text, Text, Text span, int32_t, int32_t, Bytes c, Bytes e, const Err&) {
    touch(id), touch(span), touch(c), touch(e);
  };
  d->onRecvGroupVoice = [](YondaSDK*, Text id, Text gid, Text, Text span, int32_t, int32_t, Bytes c, Bytes e,
                           const Err&) { touch(id), touch(gid), touch(span), touch(c), touch(e); };
  // The length is a number carried by the message, not the size of a buffer here. It is only added
  // to the sum, so a huge value allocates nothing.
  d->onRecvFile = [](YondaSDK*, Text id, Text, Text, int32_t, int32_t, Text fid, Bytes th, Bytes e, uint64_t len,
                     uint32_t, const Err&) { touch(id), touch(fid), touch(th), touch(e), gSink += len; };
  d->onRecvGroupFile = [](YondaSDK*, Text id, Text gid, Text, int32_t, int32_t, Text fid, Bytes th, Bytes e,
                          uint64_t len, uint32_t, const Err&) {
    touch(id), touch(gid), touch(fid), touch(th), touch(e), gSink += len;
  };
  d->onRecvSubscribeMsg = [](YondaSDK*, Text id, Text, Text, int32_t, Text span, int32_t, Text fid, Bytes th,
                             uint64_t, uint32_t, int32_t, Bytes c, Bytes e, const Err&) {
    touch(id), touch(span), touch(fid), touch(th), touch(c), touch(e);
  };
  d->onGroupOperation = [](YondaSDK*, Text gid, Text uid, int32_t, Text ext, const Err&) {
    touch(gid), touch(uid), touch(ext);
  };
  d->onGetGroupMembers = [](YondaSDK*, Text gid, Text uid, const Err&) { touch(gid), touch(uid); };
  // An absent optional counts as an empty string and adds nothing. The temporary from value_or
  // lives until its touch call has returned.
  d->onReceiveConfeneceCallback = [](YondaSDK*, int32_t, const YondaSDKDelegate::OptText& from,
                                     const YondaSDKDelegate::OptText& gid, const YondaSDKDelegate::OptText& room,
                                     const YondaSDKDelegate::OptText& key, const YondaSDKDelegate::Users&,
                                     const YondaSDKDelegate::OptText&, const YondaSDKDelegate::OptText&,
                                     const Err&) {
    touch(from.value_or("")), touch(gid.value_or("")), touch(room.value_or("")), touch(key.value_or(""));
  };
  // For JSON, size() is the element count of an array or object, 0 for null and 1 for a single
  // value, so any shape is accepted.
  d->onRecvUnreadNumberBlockGroup = [](YondaSDK*, const nlohmann::json& groups) { gSink += groups.size(); };
  d->onPushNotice = [](YondaSDK*, const YondaSDKDelegate::OptData& content, const Err&) {
    if (content) touch(*content);
  };
  // A negative type is converted modulo the range of size_t: -1 takes one off the sum.
  d->onRecvNoticeMessage = [](YondaSDK*, Text from, int32_t type, Text content) {
    touch(from), touch(content), gSink += size_t(type);
  };
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Runs once, on the first input that is not empty, and before any dispatch, so messages below
  // error level don't slow the run.
  static const bool quiet = [] {
    base::Log::setMinLevel(base::LogLevel::error);
    return true;
  }();
  (void)quiet;
  static const auto delegate = makeDelegate();

  // Built anew for each input, while the delegate is shared by all of them.
  receive::ReceiveContext context;
  context.delegate = delegate;
  // No callback queue: callbacks run inline.
  context.recvSIPMessage = [](const base::Data& content, int64_t) { touch(content); };
  context.doCallbackFlow = [](const std::string& index, int, const std::string& id) { touch(index), touch(id); };
  context.processUnreadMsg = [](const std::string& folder) { touch(folder); };
  // The list is present and holds one ordinary id and one empty id.
  context.getEnterGroups = [] { return std::optional<std::vector<std::string>>({"42", ""}); };

  // The size is at least 1 here, so the subtraction can't wrap. A lone first byte gives an empty
  // message, which still goes down the chosen path.
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // This test must come first, since 3 is odd and would otherwise fall to the last branch. For
  // example, 7 gives a notice, 6 a SyncResp and 5 a GetItemUnreadResp.
  if (data[0] % 4 == 3) {
    // The bytes go in unparsed, so malformed JSON reaches the dispatch too.
    receive::doNoticeCallback(context, base::Data(bytes.begin(), bytes.end()));
  } else if (data[0] % 2 == 0) {
    wire::SyncResp reply;
    // Bytes that don't parse are dropped, so a half-filled reply is never dispatched.
    if (reply.ParseFromString(bytes)) receive::doSyncContentFlow(context, reply);
  } else {
    wire::GetItemUnreadResp notice;
    if (notice.ParseFromString(bytes)) receive::onProcessNotice(context, notice);
  }
  // No result is compared, so an input fails only by crashing or aborting on the way.
  return 0;
}
