// The picture, voice, place and rich-content bubbles: frames, pictures and
// tags by side and kind, as the cell dispatch draws them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/CustomWaterProgressView.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Renderer.h"

namespace parlix::test {
namespace chat_view_controller_media_cells_test {

using Tag = ChatViewController::Tag;
using MediaTag = ChatViewController::MediaTag;

// Avatars of the row layouts: sent rows at 270, received rows at 10 (bubbles from 60).
constexpr double kSentAvatarX = 270;
// Received bubbles are pinned by this left edge whatever their width. Sent ones are pinned on the
// right instead, at kSentAvatarX - 10 = 260, and grow leftwards.
constexpr double kReceivedBubbleX = 60;

// Fixture for the media rows: the builders make a message in memory, draw() puts it straight into
// the chat's list, and tagged() finds the drawn parts. A test has to call open() before draw(),
// since draw() works on the open chat.
class MediaCells : public ChatScreenTest {
 protected:
  // Draws `m` as the only row of the open chat.
  std::shared_ptr<ChatMsgBaseCell> draw(const MsgPtr& m) {
    // Replacing the whole list keeps the message at row 0, which is why the height checks below
    // add kHeaderHeight.
    chat->allMessages = {m};
    // The list was changed behind the table's back. Without a reload cellAt(0) could still give
    // the row of the message drawn before.
    chat->tableView->reloadData();
    return cellAt(0);
  }
  // Returns null when the tag is absent, and also when the search ends at the container itself
  // because its own tag happens to match. Checks that a view is missing rely on this.
  static std::shared_ptr<ui::View> tagged(const std::shared_ptr<ChatMsgBaseCell>& row, int tag) {
    auto v = row->msgContainerView->viewWithTag(tag);
    return v == row->msgContainerView ? nullptr : v;
  }
  // A solid picture of w x h pixels stored as the message's thumbnail.
  static void writeThumbnail(const MsgPtr& m, int w, int h) {
    // The path comes from msgId, so the message needs its id by now, and the file has to be
    // written before the row is drawn.
    std::string path = KRChatFiles::getThumbImageStorePathWithMsgId(m->msgId);
    // A failed ASSERT leaves only this helper: the test is marked as failed, but picture() still
    // returns its message and the caller goes on.
    ASSERT_FALSE(path.empty());
    // An ofstream does not create directories. Without this the open would fail quietly and the
    // row would be drawn as if it had no thumbnail.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto data = ui::Image::withColor(ui::Color::rgb255(40, 120, 200), {double(w), double(h)})->pngData();
    // The temporary stream closes at the end of this statement, so the whole file is on disk when
    // the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  // A width of 0 writes no file, which is how a test asks for the missing-thumbnail drawing.
  MsgPtr picture(const std::string& peer, bool sender, int w, int h) {
    auto m = msg(peer, KRMsgType::kPicture, R"({"fileid":"f1"})", kT0, sender, "30003");
    if (w > 0) writeThumbnail(m, w, h);
    return m;
  }
  // An empty `ext` leaves the extra content unset, so the duration has to come from the body, as
  // in the `seqcount` case.
  MsgPtr voice(const std::string& peer, bool sender, const std::string& body, const std::string& ext) {
    auto m = msg(peer, KRMsgType::kVoice, "", kT0, sender);
    m->setMsgBody(body);
    if (!ext.empty()) m->setExtContent(ext);
    return m;
  }
  // Wraps the entries as body.data.contents under the type "rich_content". The number of entries
  // picks the drawing: none gives the unknown-message text, one the article card, more the header
  // with rows. The peer is 20002 even when the message is shown in a group.
  MsgPtr rich(bool sender, const nlohmann::json& contents) {
    auto m = msg("20002", KRMsgType::kCustomBody, "", kT0, sender);
    m->setMsgBody(nlohmann::json({{"id", KRMsgType::kCustomBody},
                                  {"body", {{"type", "rich_content"}, {"data", {{"contents", contents}}}}}})
                      .dump());
    return m;
  }
};

// The longer side becomes 100 and the other follows: 1000 x 10 gives 100 x 1, and 40 x 40 grows to
// 100 x 100. A tall 10 x 1000 would be 1 x 100, so its width is raised to 50 and the picture fills
// the box instead of fitting in it.
TEST_F(MediaCells, PictureBubbleTakesTheThumbnailsDisplaySizeBySide) {
  open("20002", "Peer");
  struct Case {
    const char* name;
    bool sender;
    int w, h;  // 0: no thumbnail stored
    ui::Size shown;
    bool aspectFill;
  } cases[] = {
      {"wide received", false, 1000, 10, {100, 1}, false},
      {"tall received is widened", false, 10, 1000, {50, 100}, true},
      {"small received is scaled up", false, 40, 40, {100, 100}, false},
      {"wide sent", true, 1000, 10, {100, 1}, false},
      {"tall sent is widened", true, 10, 1000, {50, 100}, true},
      {"missing thumbnail", true, 0, 0, {100, 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = picture("20002", c.sender, c.w, c.h);
    auto row = draw(m);
    ASSERT_TRUE(row);
    // The cast gives null both for a missing view and for one of another type, so the ASSERT below
    // covers the two cases.
    auto view = std::dynamic_pointer_cast<ui::ImageView>(tagged(row, Tag::kTagPicture));
    ASSERT_TRUE(view);
    ui::Rect b = row->bubbleBtn->frame();
    ui::Rect p = view->frame();
    EXPECT_DOUBLE_EQ(b.height(), c.shown.height);
    EXPECT_DOUBLE_EQ(p.height(), c.shown.height);
    EXPECT_DOUBLE_EQ(p.y(), b.y());
    // Both sides leave 6 between the picture and the bubble's right edge. For a display width of
    // 100, a sent bubble spans 152 to 260 with the picture from 153 to 254; a received one spans
    // 60 to 166 with the picture from 60 to 160.
    if (c.sender) {
      EXPECT_DOUBLE_EQ(b.width(), c.shown.width + 8);
      EXPECT_DOUBLE_EQ(b.maxX(), kSentAvatarX - 10);
      EXPECT_DOUBLE_EQ(p.x(), b.x() + 1);
      EXPECT_DOUBLE_EQ(p.width(), c.shown.width + 1);
    } else {
      EXPECT_DOUBLE_EQ(b.width(), c.shown.width + 6);
      EXPECT_DOUBLE_EQ(b.x(), kReceivedBubbleX);
      EXPECT_DOUBLE_EQ(p.x(), b.x());
      EXPECT_DOUBLE_EQ(p.width(), c.shown.width);
    }
    // Compared as a yes or no: only the widened pictures must fill, and the others may use any
    // mode but that one.
    EXPECT_EQ(view->contentMode() == ui::ContentMode::ScaleAspectFill, c.aspectFill);
    EXPECT_DOUBLE_EQ(view->layer().cornerRadius, 6);
    EXPECT_TRUE(view->clipsToBounds());
    if (c.w == 0) {
      // The broken-picture drawing, cut to the bubble's shape.
      auto broken = ui::Image::named("s_n_chat_broken_image");
      // Checks the reference drawing first, since without pixels there would be nothing to compare
      // the shown picture with.
      ASSERT_TRUE(broken->hasPixels());
      ASSERT_TRUE(view->image() && view->image()->hasPixels());
      // The drawing is made at the size of the view, not of the display box: 101 x 100 here, as a
      // sent picture is one wider.
      EXPECT_EQ(view->image()->size(), p.size);
      // A point of the drawing's ground, clear of its glyph and of the bubble's edge.
      ui::Color shown = view->image()->pixelAt(view->image()->pixelWidth() / 5, view->image()->pixelHeight() * 4 / 5);
      // The same relative point as above, a fifth across and four fifths down, because the two
      // images need not have the same number of pixels.
      ui::Color drawn = broken->pixelAt(broken->pixelWidth() / 5, broken->pixelHeight() * 4 / 5);
      EXPECT_NEAR(shown.red, drawn.red, 0.02);
      EXPECT_NEAR(shown.green, drawn.green, 0.02);
      EXPECT_NEAR(shown.alpha, 1, 0.02);
    }
    // The picture takes the bubble's place: the bubble keeps no art of its own.
    EXPECT_FALSE(row->bubbleBtn->backgroundImageForState(ui::ControlState::Normal));
    EXPECT_FALSE(row->bubbleBtn->backgroundImageForState(ui::ControlState::Highlighted));
    // Row: the display height, 20 of margins and the first row's header.
    EXPECT_DOUBLE_EQ(rowHeight(0), c.shown.height + 20 + ChatViewController::kHeaderHeight);
  }
}

TEST_F(MediaCells, PictureBeingSentShowsItsProgressOverThePicture) {
  open("20002", "Peer");
  auto sending = picture("20002", true, 40, 40);
  sending->msgStatus = 0;
  // 0.42f is slightly below 0.42, so cutting its product with 100 in double precision would read
  // 41%. The label is expected to say 42%.
  sending->sentPercent = 0.42f;
  auto row = draw(sending);
  ASSERT_TRUE(row);
  auto view = tagged(row, Tag::kTagPicture);
  ASSERT_TRUE(view);
  auto progress = std::dynamic_pointer_cast<CustomWaterProgressView>(view->viewWithTag(Tag::kTagPictureProgress));
  ASSERT_TRUE(progress);
  // The overlay is a child of the picture, not of the row, so its frame is in the picture's
  // coordinates and equals the picture's bounds.
  EXPECT_EQ(progress->superview().get(), view.get());
  EXPECT_EQ(progress->frame(), view->bounds());
  EXPECT_EQ(progress->progressLabel()->text(), "42%");

  // Once the upload is over, or for a received picture, no overlay is left on the picture.
  struct Over {
    const char* name;
    bool sender;
    int status;
  } over[] = {{"sent", true, KRMsgItemInfo::kStatusSent},
              {"failed", true, 4},
              {"presend", true, 16},
              {"received", false, KRMsgItemInfo::kStatusRead}};
  for (const auto& c : over) {
    SCOPED_TRACE(c.name);
    auto m = picture("20002", c.sender, 40, 40);
    m->msgStatus = c.status;
    row = draw(m);
    // The picture has to be there first, otherwise the absent overlay would prove nothing.
    ASSERT_TRUE(tagged(row, Tag::kTagPicture));
    EXPECT_FALSE(tagged(row, Tag::kTagPictureProgress));
  }
}

TEST_F(MediaCells, BubbleMaskCutsThePictureToTheBubbleShape) {
  // A bundle whose received-bubble shape is opaque on its left half only.
  auto dir = std::filesystem::temp_directory_path() / ("media-bundle-" + std::to_string(::getpid()));
  // The process id in the name keeps two test processes running side by side from sharing, and
  // deleting, one directory.
  std::filesystem::create_directories(dir);
  auto ctx = ui::GraphicsContext::makeBitmap({40, 40}, 1);
  ctx->setFillColor(ui::Color::black());
  // Columns 20 to 39 are left unpainted and so stay transparent. That half is what the mask has to
  // cut away.
  ctx->fillRect({0, 0, 20, 40});
  // This ASSERT stands before the bundle path is switched, so leaving here does not affect where
  // other tests look for their art.
  ASSERT_TRUE(ctx->image()->writePNG((dir / "s_chat_message_bg.png").string()));
  const std::string bundle = ui::Image::bundlePath();
  // The bundle path is shared by the whole process. Nothing between this line and the restore
  // below may return early, or later tests would look for their art in the removed directory.
  ui::Image::setBundlePath(dir.string());
  auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
  view->setImage(ui::Image::withColor(ui::Color::rgb255(200, 30, 30), {40, 40}));
  // Masking replaces the view's image with the cut one, so the image has to be set beforehand and
  // the result is read back from the view.
  ChatViewController::maskImageView(view, false);
  ui::Image::setBundlePath(bundle);
  std::filesystem::remove_all(dir);

  auto cut = view->image();
  ASSERT_TRUE(cut && cut->hasPixels());
  EXPECT_EQ(cut->size(), (ui::Size{40, 40}));
  // Sampling by fractions keeps the test independent of the image's scale. At 40 pixels the
  // columns are 5 and 35, both far from the edge at 20, where blending could give a value in
  // between.
  const int w = cut->pixelWidth(), h = cut->pixelHeight();
  EXPECT_GT(cut->pixelAt(w / 8, h / 2).alpha, 0.9);      // inside the shape: the picture
  // The picture's red is 200/255, about 0.78, while the shape is painted black. A high red shows
  // that the shape gives only its alpha and not its colour.
  EXPECT_GT(cut->pixelAt(w / 8, h / 2).red, 0.6);
  EXPECT_LT(cut->pixelAt(w * 7 / 8, h / 2).alpha, 0.1);  // outside: nothing
}

class GroupMediaCells : public MediaCells {
 protected:
  // The base set-up has to run first. The group added after it has id 300, the one the cases below
  // open as G300.
  void SetUp() override {
    MediaCells::SetUp();
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", 300}, {"name", "Team"}, {"cat1", 1}}));
  }
};

// The cases without a button start from an accepted one and change one condition each, so a
// failure names the condition that was missed. The temporary group is the exception, as it changes
// both `cat1` and the flag.
TEST_F(GroupMediaCells, LikeButtonOnlyOnServerPicturesOfPlainGroups) {
  struct Case {
    const char* name;
    std::string peer;
    bool sender;
    int status;
    const char* serverId;
    int conversationType;
    int cat1;
    bool temporary;
    bool asFeed;
    const char* image;  // nullptr: no button
  } cases[] = {
      {"received in a group", "G300", false, 1, "s1", 0, 1, false, false, "s_n_like_normal"},
      {"sent and taken by the server", "G300", true, 2, "s2", 0, 1, false, false, "s_n_like_gray_normal"},
      {"already a feed", "G300", false, 1, "s3", 0, 1, false, true, "s_n_like_hover"},
      {"sent, not yet taken", "G300", true, 0, "s4", 0, 1, false, false, nullptr},
      {"no server id", "G300", false, 1, "", 0, 1, false, false, nullptr},
      {"one-to-one", "20002", false, 1, "s5", 0, 1, false, false, nullptr},
      {"chat room conversation", "G300", false, 1, "s6", 2, 1, false, false, nullptr},
      {"chat room group", "G300", false, 1, "s7", 0, 3, false, false, nullptr},
      {"union", "G300", false, 1, "s8", 3, 1, false, false, nullptr},
      {"temporary group", "G300", false, 1, "s9", 0, 0, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.peer, "Chat");
    // These values are set after open() and before the row is drawn, so that the case's own values
    // are the ones in force while drawing.
    chat->setConversationType(c.conversationType);
    chat->groupInfo = groupFromDic({{"gid", 300}, {"name", "Team"}, {"cat1", c.cat1}});
    chat->bTempGroup = c.temporary;
    auto m = picture(c.peer, c.sender, 40, 40);
    m->msgStatus = c.status;
    // An empty id skips the setter, leaving the message as one that was never given a server id.
    if (*c.serverId) m->setSerMsgId(c.serverId);
    // This sets the complete body again, so the file id has to be repeated next to the feed mark.
    if (c.asFeed) m->setMsgBody(R"({"id":3,"body":{},"fileid":"f1","setAsFeed":true})");
    auto row = draw(m);
    ASSERT_TRUE(row);
    auto like = std::dynamic_pointer_cast<ui::Button>(tagged(row, MediaTag::kTagLikeButton));
    if (!c.image) {
      EXPECT_FALSE(like);
      // With no button expected there is no image or frame to check, and `like` is null from here
      // on.
      continue;
    }
    ASSERT_TRUE(like);
    EXPECT_EQ(like->imageForState(ui::ControlState::Normal)->name(), c.image);
    // A picture that is already a feed still shows its button, with the hover art, but the button
    // no longer takes taps.
    EXPECT_EQ(like->isUserInteractionEnabled(), !c.asFeed);
    ui::Rect p = tagged(row, Tag::kTagPicture)->frame();
    ui::Rect f = like->frame();
    EXPECT_EQ(f.size, (ui::Size{27, 27}));
    EXPECT_DOUBLE_EQ(f.y(), row->bubbleBtn->frame().y() - 0.5);
    // The outer top corner, on the side away from the avatar.
    EXPECT_DOUBLE_EQ(f.x(), c.sender ? p.x() - 0.5 : p.maxX() - 27 + 0.5);
  }
}

// Up to 5 s the bubble is 82 wide, then it grows by 120 over the next 55 s: 16 s gives 82 + 120 *
// 11 / 55 = 106, and 60 s gives 202. Longer recordings are held at 60, both in width and in text.
// A duration given as a string is read as well.
TEST_F(MediaCells, VoiceBubbleGrowsWithTheDurationBySide) {
  open("20002", "Peer");
  // Has to be set before drawing, since it decides the play icon: a sender in this list gets the
  // attention picture instead of the usual received one.
  chat->attentionUids = {"30003"};
  struct Case {
    const char* name;
    bool sender;
    std::string body, ext;
    std::string senderId;
    double width;
    const char* text;
  } cases[] = {
      {"4 s", false, R"({"read":true})", R"({"audio":{"during":4}})", "20002", 82, "04''"},
      {"5 s", true, "{}", R"({"audio":{"during":5}})", "", 82, "05''"},
      {"16 s", false, R"({"read":true})", R"({"audio":{"during":16}})", "20002", 106, "16''"},
      {"60 s", true, "{}", R"({"audio":{"during":60}})", "", 202, "60''"},
      {"90 s reads 60", false, R"({"read":true})", R"({"audio":{"during":"90"}})", "20002", 202, "60''"},
      {"no duration: from 7 pieces", false, R"({"seqcount":7,"read":true})", "", "20002", 82, "04''"},
      {"attention sender", false, R"({"read":true})", R"({"audio":{"during":30}})", "30003", 82 + 120.0 * 25 / 55,
       "30''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = voice("20002", c.sender, c.body, c.ext);
    // Sent cases leave the sender as the builder set it; received ones name it, as the icon
    // depends on who sent the recording.
    if (!c.senderId.empty()) m->senderUserId = c.senderId;
    auto row = draw(m);
    ASSERT_TRUE(row);
    ui::Rect b = row->bubbleBtn->frame();
    ui::Rect l = row->durationLabel->frame();
    ui::Rect i = row->voicePlayImg->frame();
    EXPECT_DOUBLE_EQ(b.width(), c.width);
    EXPECT_DOUBLE_EQ(b.height(), 42);
    EXPECT_EQ(row->durationLabel->text(), c.text);
    EXPECT_FALSE(row->durationLabel->isHidden());
    EXPECT_FALSE(row->voicePlayImg->isHidden());
    EXPECT_DOUBLE_EQ(l.y(), b.y() + 22);
    EXPECT_EQ(i.size, (ui::Size{20, 20}));  // half of the 40-pixel icon
    EXPECT_DOUBLE_EQ(i.y(), b.y() + 11);
    // The two sides mirror each other: the duration sits outside the bubble, 5 away on the side
    // far from the avatar, and the icon inside it, 12 from the edge next to the avatar.
    if (c.sender) {
      EXPECT_DOUBLE_EQ(b.maxX(), kSentAvatarX - 10);
      EXPECT_DOUBLE_EQ(l.maxX(), b.x() - 5);
      EXPECT_DOUBLE_EQ(i.maxX(), b.maxX() - 12);
      EXPECT_EQ(row->voicePlayImg->image(), chat->snd_voice_bg);
    } else {
      EXPECT_DOUBLE_EQ(b.x(), kReceivedBubbleX);
      EXPECT_DOUBLE_EQ(l.x(), b.maxX() + 5);
      EXPECT_DOUBLE_EQ(i.x(), b.x() + 12);
      EXPECT_EQ(row->voicePlayImg->image(),
                c.senderId == "30003" ? chat->rcv_voice_attention_bg : chat->rcv_voice_bg);
    }
    // The row counts 35 for the bubble plus 28 of margins, whatever the duration. This is a
    // separate figure from the 42 the bubble is drawn with.
    EXPECT_DOUBLE_EQ(rowHeight(0), 35 + 28 + ChatViewController::kHeaderHeight);
  }
}

TEST_F(MediaCells, VoiceUnreadMarkAndUnsentDuration) {
  open("20002", "Peer");
  auto unread = voice("20002", false, R"({"read":false})", R"({"audio":{"during":8}})");
  // The unread mark is reached through the received-row type, so the cast also proves that the
  // message was given a row of that type.
  auto row = std::dynamic_pointer_cast<OthersChatMsgCell>(draw(unread));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->audioReadImg->isHidden());
  // The mark lines up with the left edge of the duration and so moves along with it as the bubble
  // grows.
  EXPECT_DOUBLE_EQ(row->audioReadImg->frame().x(), row->durationLabel->frame().x());

  auto played = voice("20002", false, R"({"read":true})", R"({"audio":{"during":8}})");
  row = std::dynamic_pointer_cast<OthersChatMsgCell>(draw(played));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->audioReadImg->isHidden());

  // A sent recording still on its way keeps its duration hidden.
  auto sending = voice("20002", true, "{}", R"({"audio":{"during":8}})");
  sending->msgStatus = 0;
  auto mine = draw(sending);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->durationLabel->isHidden());
  // The text is filled in even while hidden, padded to two digits, so only the label's visibility
  // depends on the status.
  EXPECT_EQ(mine->durationLabel->text(), "08''");
}

// The caption ends at the first @, so "Dock 5@Harbour@City" shows "Dock 5". A label starting with
// @ gives an empty caption, yet the strip is still drawn at its minimum height.
TEST_F(MediaCells, PlaceBubbleShowsTheMapAndTheCaptionBeforeItsAt) {
  open("20002", "Peer");
  struct Case {
    const char* name;
    bool sender;
    std::string label;
    std::string shown;
  } cases[] = {
      {"received with an at", false, "Central Park@New York", "Central Park"},
      {"sent with two ats", true, "Dock 5@Harbour@City", "Dock 5"},
      {"without an at", false, "Main Square", "Main Square"},
      {"at first", true, "@nowhere", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = msg("20002", KRMsgType::kPlace, nlohmann::json({{"label", c.label}}).dump(), kT0, c.sender);
    auto row = draw(m);
    ASSERT_TRUE(row);
    ui::Rect b = row->bubbleBtn->frame();
    EXPECT_EQ(b.size, (ui::Size{217, 122}));
    // A sent bubble is checked by its right edge and a received one by its left, giving spans of
    // 43 to 260 and 60 to 277.
    EXPECT_DOUBLE_EQ(c.sender ? b.maxX() : b.x(), c.sender ? kSentAvatarX - 10 : kReceivedBubbleX);
    EXPECT_FALSE(row->bubbleBtn->backgroundImageForState(ui::ControlState::Normal));

    auto map = std::dynamic_pointer_cast<ui::ImageView>(tagged(row, MediaTag::kTagMapPicture));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->frame(), b);
    EXPECT_EQ(map->image()->name(), c.sender ? "15_s_n_chat_location_gary" : "15_s_n_chat_location_other");

    // The strip leaves 1 free on one side and 6.5 on the other, swapped between sent and received:
    // 1 + 209.5 + 6.5 = 217, the bubble's width.
    double x0 = b.x() + (c.sender ? 1 : 6.5);
    auto strip = tagged(row, MediaTag::kTagCaptionStrip);
    ASSERT_TRUE(strip);
    ui::Rect s = strip->frame();
    EXPECT_DOUBLE_EQ(s.x(), x0);
    EXPECT_DOUBLE_EQ(s.width(), 209.5);
    EXPECT_DOUBLE_EQ(s.height(), 29);  // one line stays at the minimum
    EXPECT_DOUBLE_EQ(s.maxY(), b.maxY() - 1);

    auto caption = std::dynamic_pointer_cast<ui::Label>(tagged(row, Tag::kTagTextLabel));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), c.shown);
    // The caption is inset by 3 at both ends of the strip: 3 + 203.5 + 3 = 209.5.
    EXPECT_EQ(caption->frame(), ui::Rect(x0 + 3, s.y(), 203.5, 29));
    EXPECT_EQ(caption->numberOfLines(), 2);
    EXPECT_EQ(caption->textColor(), ui::Color::whiteColor());
    EXPECT_DOUBLE_EQ(rowHeight(0), 122 + 20 + ChatViewController::kHeaderHeight);
  }

  // Two lines raise the strip; more are cut at two.
  std::string longText(120, 'w');
  auto row = draw(msg("20002", KRMsgType::kPlace, nlohmann::json({{"label", longText}}).dump(), kT0, false));
  ASSERT_TRUE(row);
  double k = tagged(row, MediaTag::kTagCaptionStrip)->frame().height();
  EXPECT_GT(k, 29);
  // 58 is twice the one-line minimum. The exact height depends on the font, so only the limits are
  // checked.
  EXPECT_LE(k, 58);
}

TEST_F(MediaCells, RichContentWithoutEntriesIsAnUnknownMessage) {
  open("20002", "Peer");
  for (bool sender : {false, true}) {
    SCOPED_TRACE(sender ? "sent" : "received");
    auto row = draw(rich(sender, nlohmann::json::array()));
    ASSERT_TRUE(row);
    auto label = std::dynamic_pointer_cast<ui::Label>(tagged(row, Tag::kTagTextLabel));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), ChatViewController::kUnknownMsgText);
    // The fallback is an ordinary text bubble, so no card may be left in the row next to it.
    EXPECT_FALSE(tagged(row, MediaTag::kTagRichContainer));
    EXPECT_DOUBLE_EQ(rowHeight(0), 30 + 28 + ChatViewController::kHeaderHeight);
  }
}

TEST_F(MediaCells, SingleEntryCardLaysOutItsPartsAtTheSamePlaceForBothSides) {
  open("20002", "Peer");
  const std::string longTitle(400, 'T');
  struct Case {
    const char* name;
    bool sender;
    std::string title;
  } cases[] = {{"received", false, "Spring offer"}, {"sent", true, "Spring offer"}, {"long title", false, longTitle}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // json::array keeps the single entry inside a list; plain braces could be read as an object
    // instead. The picture's address is on the local machine, so the test does not depend on an
    // outside server.
    auto m = rich(c.sender, nlohmann::json::array({{{"title", c.title},
                                                    {"desc", "Twenty new places to eat this month."},
                                                    {"img", "http://127.0.0.1:1/a.jpg"},
                                                    {"create_at", "Sun Jun 16 09:12:44 +0800 2024"}}}));
    auto row = draw(m);
    ASSERT_TRUE(row);
    auto container = tagged(row, MediaTag::kTagRichContainer);
    ASSERT_TRUE(container);
    ui::Rect b = row->bubbleBtn->frame();
    // The height comes from the measuring code while the frames come from the drawing code. The
    // checks on the bubble, the row and the last part's lower edge keep the two in step: a gap
    // changed in only one of them fails here.
    double h = chat->heightOfSingleCustomMadeMsg(m);
    EXPECT_EQ(b, ui::Rect(16, 10, 288, h));
    EXPECT_EQ(container->frame(), b);
    EXPECT_FALSE(container->isUserInteractionEnabled());
    EXPECT_DOUBLE_EQ(rowHeight(0), h + 28 + ChatViewController::kHeaderHeight);

    // The parts are found by their order: title, date, picture, description, line, read-more bar.
    // Adding or reordering a subview shifts these indexes, here and in the description test below.
    const auto& parts = container->subviews();
    ASSERT_EQ(parts.size(), 6u);
    auto title = std::dynamic_pointer_cast<KRExpressionLabel>(parts[0]);
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->font().bold);
    EXPECT_EQ(title->numberOfLines(), 2);
    ui::Rect t = title->frame();
    EXPECT_DOUBLE_EQ(t.x(), 10);
    EXPECT_DOUBLE_EQ(t.y(), 16);
    EXPECT_DOUBLE_EQ(t.width(), 268);
    // 400 letters need more than two lines, so the title stops at its limit of 50. A short title
    // is lower, and everything beneath it moves up.
    if (c.title == longTitle)
      EXPECT_DOUBLE_EQ(t.height(), 50);
    else
      EXPECT_LT(t.height(), 50);

    auto date = std::dynamic_pointer_cast<ui::Label>(parts[1]);
    ASSERT_TRUE(date);
    // Only the month and day are shown. 09:12 at +0800 is 01:12 UTC, which is still the 16th.
    EXPECT_EQ(date->text(), "6月16日");
    // Each part is placed from the lower edge of the one above. With the long title ending at 66,
    // the date spans 80 to 92, the picture 109 to 259, and the description starts at 277.
    EXPECT_EQ(date->frame(), ui::Rect(10, t.maxY() + 14, 268, 12));
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(parts[2]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->frame(), ui::Rect(10, date->frame().maxY() + 17, 268, 150));
    EXPECT_EQ(picture->contentMode(), ui::ContentMode::ScaleAspectFit);
    auto desc = std::dynamic_pointer_cast<KRExpressionLabel>(parts[3]);
    ASSERT_TRUE(desc);
    EXPECT_EQ(desc->text(), "Twenty new places to eat this month.");
    EXPECT_DOUBLE_EQ(desc->frame().y(), picture->frame().maxY() + 18);
    EXPECT_GT(desc->frame().height(), 0);
    EXPECT_EQ(parts[4]->frame(), ui::Rect(10, desc->frame().maxY() + 15, 268, 1));
    ui::Rect more = parts[5]->frame();
    EXPECT_DOUBLE_EQ(more.y(), parts[4]->frame().maxY());
    EXPECT_DOUBLE_EQ(more.maxY(), h);
    ASSERT_EQ(parts[5]->subviews().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(parts[5]->subviews()[0])->text(),
              ChatViewController::kReadMoreText);
    EXPECT_EQ(parts[5]->subviews()[1]->frame(), ui::Rect(264, (more.height() - 20) / 2, 15, 20));
  }
}

// The article's description must be readable: its text is drawn, not hidden
// behind a transparent colour.
TEST_F(MediaCells, SingleEntryDescriptionStaysVisible) {
  open("20002", "Peer");
  // This entry has neither date nor picture, yet the description is still read at index 3: absent
  // parts keep their place among the subviews.
  auto m = rich(false, nlohmann::json::array({{{"title", "T"}, {"desc", "WWWWWWWWWWWWWWWW"}}}));
  auto row = draw(m);
  ASSERT_TRUE(row);
  auto container = tagged(row, MediaTag::kTagRichContainer);
  ASSERT_TRUE(container);
  auto desc = std::dynamic_pointer_cast<KRExpressionLabel>(container->subviews().at(3));
  ASSERT_TRUE(desc);
  EXPECT_GT(desc->textColor().alpha, 0.99);
  auto shot = ui::Renderer::render(*desc, 1);
  ASSERT_TRUE(shot && shot->hasPixels());
  // Counting the pixels that are more than half opaque avoids comparing exact glyph shapes, which
  // vary with the font.
  int inked = 0;
  for (int y = 0; y < shot->pixelHeight(); ++y)
    for (int x = 0; x < shot->pixelWidth(); ++x)
      if (shot->pixelAt(x, y).alpha > 0.5) ++inked;
  EXPECT_GT(inked, 20);
}

TEST_F(MediaCells, MultiEntryCardHasAPictureHeaderAndARowPerFurtherEntry) {
  open("20002", "Peer");
  // 2 is the smallest number of entries that gets this layout, as a single one is drawn as the
  // article card.
  for (int n : {2, 4}) {
    for (bool sender : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (sender ? " sent" : " received"));
      nlohmann::json contents = nlohmann::json::array();
      for (int i = 0; i < n; ++i)
        contents.push_back({{"title", "Entry " + std::to_string(i)}, {"img", "http://127.0.0.1:1/" + std::to_string(i)}});
      auto m = rich(sender, contents);
      auto row = draw(m);
      ASSERT_TRUE(row);
      auto container = tagged(row, MediaTag::kTagRichContainer);
      ASSERT_TRUE(container);
      ui::Rect b = row->bubbleBtn->frame();
      // Header, 63 for each further entry and 7 at the bottom: 242 for two entries, 368 for four.
      // The row is 18 higher than the bubble, before the header of the first row.
      EXPECT_EQ(b, ui::Rect(16, 10, 288, 172 + 63.0 * (n - 1) + 7));
      EXPECT_EQ(container->frame(), b);
      EXPECT_DOUBLE_EQ(rowHeight(0), 63.0 * n + 106 + 28 + ChatViewController::kHeaderHeight);

      const auto& parts = container->subviews();
      ASSERT_EQ(parts.size(), static_cast<size_t>(n));
      auto header = parts[0];
      EXPECT_EQ(header->frame(), ui::Rect(0, 0, 288, 172));
      ASSERT_EQ(header->subviews().size(), 3u);
      EXPECT_EQ(header->subviews()[0]->frame(), ui::Rect(10, 12, 268, 150));
      EXPECT_EQ(header->subviews()[1]->frame(), ui::Rect(0, 0, 288, 172));
      auto title = std::dynamic_pointer_cast<ui::Label>(header->subviews()[2]);
      ASSERT_TRUE(title);
      EXPECT_EQ(title->text(), "Entry 0");
      // The title band lies over the foot of the picture: 128 + 34 = 162, the same lower edge as
      // 12 + 150. Its half-transparent ground lets the picture show through.
      EXPECT_EQ(title->frame(), ui::Rect(10, 128, 268, 34));
      EXPECT_EQ(title->textColor(), ui::Color::whiteColor());
      EXPECT_DOUBLE_EQ(title->backgroundColor().alpha, 0.5);
      // The rows follow the header without gaps. With four entries the last one spans 298 to 361,
      // which leaves the 7 at the bottom of 368.
      for (int i = 1; i < n; ++i) EXPECT_EQ(parts[i]->frame(), ui::Rect(0, 172 + 63.0 * (i - 1), 288, 63));
    }
  }
}

TEST_F(MediaCells, ScreenshotOfEveryMediaKind) {
  // Storing comes before open(), so that the text message is loaded with the chat. The wrapper
  // stops the test if the helper fails, as a failed ASSERT inside it would not.
  ASSERT_NO_FATAL_FAILURE(
      store({msg("20002", KRMsgType::kText, "Pictures, voice, a place and articles:", kT0, false)}));
  open("20002", "Peer");
  auto wide = picture("20002", false, 300, 200);
  auto tall = picture("20002", true, 20, 300);
  chat->allMessages.push_back(wide);
  chat->allMessages.push_back(tall);
  chat->allMessages.push_back(voice("20002", false, R"({"read":false})", R"({"audio":{"during":12}})"));
  chat->allMessages.push_back(voice("20002", true, "{}", R"({"audio":{"during":45}})"));
  chat->allMessages.push_back(
      msg("20002", KRMsgType::kPlace, R"({"label":"Harbour Market@Pier 3"})", kT0 + 60, false));
  chat->allMessages.push_back(
      rich(false, nlohmann::json::array({{{"title", "Weekend markets"}, {"desc", "Where to go this weekend."}}})));
  chat->allMessages.push_back(rich(false, nlohmann::json::array({{{"title", "Top stories"}}, {{"title", "Second story"}},
                                                                  {{"title", "Third story"}}})));
  chat->allMessages.push_back(rich(true, nlohmann::json::array()));
  chat->tableView->reloadData();
  driver.settle();
  screenshot("chat_media_cells");
  // Row 4 is the sent voice message. Putting it at the top brings the place bubble, row 5, into
  // view right below.
  chat->tableView->scrollToRowAtIndexPath({0, 4}, ui::TableViewScrollPosition::Top, false);
  driver.settle();
  screenshot("chat_media_cells_place");
  chat->scrollToLastLine();
  driver.settle();
  screenshot("chat_media_cells_end");
  // One stored text and the eight messages appended above.
  EXPECT_EQ(chat->tableViewNumberOfRowsInSection(*chat->tableView, 0), 9);
}

// One group chat with a row of every kind, each drawn by its own drawer.
TEST_F(MediaCells, AGroupChatShowsEveryKindOfMessage) {
  const std::string g = "G300";
  using CT = ChatViewController::CardTags;
  struct Row {
    MsgPtr m;
    int tag;  // the drawer's own view; 0: checked by the kind's own tests only
  };
  // The custom-body type appears with different contents, a comment and rich content, because its
  // drawer is chosen by what the body holds and not by the message type alone.
  const std::vector<Row> rows = {
      {msg(g, KRMsgType::kText, "大家好 [微笑]", kT0, false), Tag::kTagTextLabel},
      {msg(g, KRMsgType::kGroupMemberJoined, R"({"user":{"uid":"20009","nickname":"Dan"}})",
           kT0 + 1, false),
       0},
      {picture(g, false, 300, 200), Tag::kTagPicture},
      {picture(g, true, 40, 40), Tag::kTagPicture},
      {voice(g, false, R"({"read":false})", R"({"audio":{"during":12}})"), 0},
      {msg(g, KRMsgType::kPlace, R"({"label":"Harbour Market@Pier 3"})", kT0 + 60, true), MediaTag::kTagMapPicture},
      {msg(g, KRMsgType::kPersonCard, R"({"card":{"uid":"20005","name":"安娜","title":"厨师"}})", kT0 + 70, false),
       CT::kCardView},
      {msg(g, KRMsgType::kGroupCard, R"({"card":{"gid":"301","gname":"登山队","gpos":"北京"}})", kT0 + 80, true),
       CT::kCardView},
      {msg(g, KRMsgType::kCustomBody,
           R"({"type":"comment","object":{"ext":{"comment":"好看"}},"ext":{"feed_owner":{"nickname":"Ann"}}})",
           kT0 + 90, false),
       CT::kCardView},
      {msg(g, KRMsgType::kGroupFeed, R"({"status":{"text":"周末去爬山"}})", kT0 + 100, true), CT::kCaption},
      {msg(g, KRMsgType::kSpecialNotice, R"({"description":"今晚八点集合"})", kT0 + 110, false), CT::kCaption},
      {msg(g, KRMsgType::kEventBody, R"({"type":"gift_send_group","ext":{"to_uid":"20007","to_name":"Bob","count":5}})",
           kT0 + 120, true),
       CT::kGiftView},
      {rich(false, nlohmann::json::array({{{"title", "Weekend markets"}, {"desc", "Where to go this weekend."}}})),
       MediaTag::kTagRichContainer},
      {rich(false, nlohmann::json::array({{{"title", "Top stories"}}, {{"title", "Second story"}}})),
       MediaTag::kTagRichContainer},
  };
  open(g, "Club");
  // Drops whatever open() loaded, so that row i of the table is exactly rows[i] in the loop below.
  chat->allMessages.clear();
  for (const auto& r : rows) chat->allMessages.push_back(r.m);
  chat->tableView->reloadData();
  driver.settle();
  screenshot("chat_every_kind_top");
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // The table need not hold a cell for a row that is out of sight, so each row is scrolled into
    // view and settled before it is asked for.
    chat->tableView->scrollToRowAtIndexPath({0, int(i)}, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    auto row = cellAt(int(i));
    ASSERT_TRUE(row);
    if (rows[i].tag) EXPECT_TRUE(tagged(row, rows[i].tag)) << "drawn by its kind's drawer";
    // With 14 rows this is index 7, the group card, taken while it is scrolled to the middle.
    if (i == rows.size() / 2) screenshot("chat_every_kind_middle");
  }
  screenshot("chat_every_kind_end");
}

}  // namespace
}  // namespace parlix::test
