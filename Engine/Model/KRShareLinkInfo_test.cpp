/*
 * Feeds named bodies from share_bodies.json through setShareInfoByText() and compares the
 * resulting fields. The first tests use a fresh record per body, to pin down how each value is
 * read. The later ones preset fields or parse twice into one record, which is the way to see
 * whether a field was cleared, replaced or never reached.
 */
#include "Engine/Model/KRShareLinkInfo.h"

#include <gtest/gtest.h>

#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_share_link_info_test {

using Json = nlohmann::json;

// The fixture is held as parsed JSON, while the setter takes text, so it is written back to a
// string first.
std::string shareText(const std::string& name) {
  return base::json::write(test::recordFixture("share_bodies.json", name));
}

class KRShareLinkInfoTest : public test::RecordTest {};

// Covers a body in which both "object" and "source" carry an extension, so every field gets a
// value.
TEST_F(KRShareLinkInfoTest, SharedFeedWithPictureReferences) {
  KRShareLinkInfo info;
  info.setShareInfoByText(shareText("status"));
  EXPECT_EQ(info.shareType, "share");
  EXPECT_EQ(info.shareDesc, "推荐大家看看");
  EXPECT_EQ(info.shareName, "周末去爬山");
  // The picture reference is expanded with the service base and kPictureSize, 140.
  EXPECT_EQ(info.imageUrl, base() + "/5f2a9c1e0b/140");
  EXPECT_EQ(info.href, "parlix://showfeed/9912003");
  EXPECT_EQ(info.linkType, "status");
  EXPECT_EQ(info.objectID, "9912003");
  EXPECT_EQ(info.address, "香山公园");
  // ASSERT, not EXPECT, since the next line dereferences the optional.
  ASSERT_TRUE(info.startTime);
  EXPECT_EQ(info.startTime->seconds, test::utcDate(2024, 10, 19).seconds);
  EXPECT_EQ(info.sourceImgs, Json({"a1", "b2"}));
  EXPECT_EQ(info.sourceContent, "原动态的文字");
  EXPECT_EQ(info.sourceAvatar, base() + "/avatar/10086532/5f2a9c1e0b/0/140");
}

// A full web address passes through the image helper unchanged, whereas the same kind of address
// in "source" leaves the avatar unset.
TEST_F(KRShareLinkInfoTest, WebLinkKeepsAddressesAndReadsGeoText) {
  KRShareLinkInfo info;
  info.setShareInfoByText(shareText("web_link"));
  EXPECT_EQ(info.shareType, "share_link");
  EXPECT_EQ(info.shareDesc, "");  // null in the body
  EXPECT_EQ(info.imageUrl, "https://news.example.cn/a/1.jpg");
  EXPECT_FALSE(info.sourceAvatar);  // only picture-host references become avatars
  EXPECT_EQ(info.address, "香山");
  EXPECT_FALSE(info.startTime);  // not the service's date form
  EXPECT_TRUE(info.sourceImgs.is_null());
  EXPECT_FALSE(info.sourceContent);
}

// Counterpart of the null description above: without the key the field is nullopt, not "".
TEST_F(KRShareLinkInfoTest, MissingDescriptionStaysNil) {
  KRShareLinkInfo info;
  info.setShareInfoByText(shareText("meal_without_desc"));
  EXPECT_FALSE(info.shareDesc);
  EXPECT_EQ(info.linkType, "cengfan");
  EXPECT_EQ(info.imageUrl, base() + "/d0e1/140");
}

TEST_F(KRShareLinkInfoTest, UnexpectedShapesStopQuietly) {
  KRShareLinkInfo textData;
  // "data" is a string here, so looking up "desc" in it throws. Only the type, read before that,
  // is set.
  textData.setShareInfoByText(shareText("data_as_text"));
  EXPECT_EQ(textData.shareType, "share");
  EXPECT_FALSE(textData.shareDesc);
  EXPECT_FALSE(textData.shareName);

  // A numeric start time ends the parse after the place was read.
  KRShareLinkInfo numeric;
  // Preset so that an untouched field can be told from one that was cleared.
  numeric.sourceContent = "earlier";
  numeric.setShareInfoByText(shareText("start_time_number"));
  EXPECT_EQ(numeric.objectID, "88");
  EXPECT_EQ(numeric.address, "798");
  EXPECT_FALSE(numeric.startTime);
  EXPECT_EQ(numeric.sourceContent, "earlier");
  EXPECT_FALSE(numeric.sourceAvatar);

  // A top-level value that is no object changes nothing.
  KRShareLinkInfo array;
  // The lookup of "type" in an array throws before the first assignment, so even shareType
  // survives.
  array.shareType = "earlier";
  array.setShareInfoByText("[1,2]");
  EXPECT_EQ(array.shareType, "earlier");
}

TEST_F(KRShareLinkInfoTest, TextThatIsNoJsonClearsTheObjectFieldsOnly) {
  KRShareLinkInfo fresh;
  fresh.setShareInfoByText("分享一下");
  EXPECT_FALSE(fresh.shareType);
  EXPECT_FALSE(fresh.shareDesc);
  EXPECT_FALSE(fresh.imageUrl);

  // A fresh record cannot show clearing, so this one is filled first. The address, start time and
  // source fields are assigned only when their keys are found, and a null root has none.
  KRShareLinkInfo used;
  used.setShareInfoByText(shareText("status"));
  used.setShareInfoByText("分享一下");
  EXPECT_FALSE(used.shareType);
  EXPECT_FALSE(used.shareName);
  EXPECT_FALSE(used.href);
  EXPECT_EQ(used.address, "香山公园");
  EXPECT_TRUE(used.startTime);
  EXPECT_EQ(used.sourceContent, "原动态的文字");
  EXPECT_TRUE(used.sourceAvatar);
}

// Pins the merge behaviour of a reused record: fields read without a condition follow the second
// body, while those guarded by a key check keep the first body's values. Screens therefore need an
// empty record for each feed.
TEST_F(KRShareLinkInfoTest, SecondBodyKeepsWhatItDoesNotReach) {
  KRShareLinkInfo info;
  info.setShareInfoByText(shareText("status"));
  info.setShareInfoByText(shareText("meal_without_desc"));
  EXPECT_EQ(info.shareName, "周五一起吃火锅");
  EXPECT_EQ(info.objectID, "9912012");
  EXPECT_EQ(info.address, "香山公园");
  EXPECT_TRUE(info.startTime);
  EXPECT_EQ(info.sourceImgs, Json({"a1", "b2"}));
  EXPECT_EQ(info.sourceContent, "原动态的文字");
  EXPECT_EQ(info.sourceAvatar, base() + "/avatar/10086532/5f2a9c1e0b/0/140");
}

}  // namespace
}  // namespace parlix
