// DIY expressions: "/emoji/diy/upload_pic" makes a few expression pictures
// from an uploaded face (drawn into frames the head number chooses) and
// publishes them on the image host under "/emoji/system/user/<uid>/",
// answering their names. "/weiboport/diy_emoji/share" posts a picture to the
// caller's linked Weibo account: the service's Weibo stand-in keeps the posts
// on the user's record ("wb_posts").

#include <array>
#include <random>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "service/ImageHostRoutes.h"
#include "platform/base/Json.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace diy_emoji_routes {

using nlohmann::json;

constexpr std::string_view kErrorUploadFailed = "20403";
constexpr double kSide = 200;
constexpr int kFramesPerHead = 3;
// One ground colour per picture, a set per head.
constexpr std::array<std::array<uint32_t, kFramesPerHead>, 4> kGrounds{{
    {0xFFE082, 0x81D4FA, 0xC5E1A5},
    {0xFFAB91, 0xB39DDB, 0x80CBC4},
    {0xF48FB1, 0xFFF59D, 0x90CAF9},
    {0xCE93D8, 0xA5D6A7, 0xFFCC80},
}};

std::string randomStem() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string stem;
  uint64_t value = random();
  for (int i = 0; i < 12; ++i, value >>= 4) stem.push_back(kHex[value & 15]);
  return stem;
}

// The face on a ground, turned a little and with a mark of the frame.
ui::ImagePtr drawFrame(const ui::Image& face, int head, int frame) {
  auto g = ui::GraphicsContext::makeBitmap({kSide, kSide}, 1);
  g->beginPath();
  g->addRoundedRect({0, 0, kSide, kSide}, 24);
  g->setFillColor(ui::Color::hex(kGrounds[head][frame]));
  g->fillPath();
  g->saveState();
  g->translate(kSide / 2, kSide / 2 + 6);
  g->rotate((frame - 1) * 0.18);
  g->drawImage(face, ui::Rect(-70, -70, 140, 140));
  g->restoreState();
  g->setFillColor(ui::Color::hex(0xFFFFFF, 0.9));
  for (int i = 0; i <= frame; ++i) g->fillEllipse({14.0 + i * 18, 14, 12, 12});
  return g->image();
}

}  // namespace diy_emoji_routes

void registerDiyEmojiRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  addRoute(server, context, "POST", "/emoji/diy/upload_pic", Access::SignedIn, [](Call& call) -> nlohmann::json {
    const std::string faceId = call.optionalText("face_id").value_or("0");
    if (faceId.size() != 1 || faceId[0] < '0' || faceId[0] > '3') throw RouteError::badParameter("face_id");
    const int head = faceId[0] - '0';
    const ApiRequest::Part* part = call.request.part("pic");
    if (!part) throw RouteError::missingParameter("pic");
    auto face = ui::Image::fromData(base::Data(part->content.begin(), part->content.end()));
    if (!face || !face->hasPixels()) throw RouteError::badParameter("pic");
    nlohmann::json names = nlohmann::json::array();
    const std::string stem = diy_emoji_routes::randomStem();
    for (int frame = 0; frame < diy_emoji_routes::kFramesPerHead; ++frame) {
      const std::string name = stem + "_" + faceId + "_" + std::to_string(frame) + ".png";
      auto picture = diy_emoji_routes::drawFrame(*face, head, frame);
      if (!picture || !putImageHostFile(call.store(), "/emoji/system/user/" + call.uid + "/" + name,
                                        picture->pngData(), "image/png")) {
        throw RouteError(std::string(diy_emoji_routes::kErrorUploadFailed), "picture not stored", 500);
      }
      names.push_back(name);
    }
    return names;
  });

  addRoute(server, context, "POST", "/weiboport/diy_emoji/share", Access::SignedIn, [](Call& call) -> nlohmann::json {
    const std::string url = call.text("pic_url");
    if (url.empty()) throw RouteError::badParameter("pic_url");
    if (!postToLinkedWeibo(call.store(), call.uid, {{"pic_url", url}})) {
      throw RouteError(std::string(kErrorNoWeibo), "请先绑定微博");
    }
    return nlohmann::json::object();
  });
}

}  // namespace parlix::service
