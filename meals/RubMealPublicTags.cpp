// The publisher's tags: the service's hot tags, a few remembered ones and
// the entry that opens the input for new ones.

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRCustomerAlert.h"
#include "meals/RubMealPublicViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace rub_meal_public_tags {

// Cuts at every single space and keeps empty pieces, so "a  b" gives "a", "", "b" and an empty
// text gives one empty piece. Callers have to skip the empty pieces themselves.
std::vector<std::string> splitAtSpaces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t space = text.find(' ', start);
    pieces.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return pieces;
}

bool sameTag(const std::string& a, const std::string& b) { return base::text::lowercase(a) == base::text::lowercase(b); }

// Both ends are included, and low must not exceed high. The engine is static, so it is seeded once
// and each later draw continues the same sequence.
size_t uniform(size_t low, size_t high) {
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(low, high)(engine);
}

}  // namespace rub_meal_public_tags

namespace rmt = rub_meal_public_tags;

// Drops the current selection and asks the service for tags. The same connect tag goes to the
// request and to the reply block, which pairs the two; the tag view is built only when
// tagsAnswered runs.
void RubMealPublicViewController::getJoyLabel() {
  selectTagsArray.clear();
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  (void)engine.getRubMealTagsWithCount(kTagCount, tag, &error);
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (auto s = weak.lock()) s->tagsAnswered(reply);
      },
      tag);
}

void RubMealPublicViewController::tagsAnswered(const std::optional<nlohmann::json>& reply) {
  // An error leaves here before hotTagsArray is touched, so the tag list and any tag view stay as
  // they were.
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    utils::KRUIUtils::showAlertWithMsg(*message);
    return;
  }
  hotTagsArray.clear();
  // The conditional yields a temporary copy, which the const reference keeps alive to the end of
  // the method. A missing or non-array result leaves the service list empty.
  const nlohmann::json& list = reply->contains("result") ? (*reply)["result"] : nlohmann::json();
  if (list.is_array())
    for (const auto& t : list)
      if (t.is_string()) hotTagsArray.push_back(t.get<std::string>());
  // Has to come before the custom entry is appended: remembered tags go at the end of the list,
  // and didTouchHotTag recognises the custom entry only in last place.
  getNativeHotTag(hotTagsArray);
  hotTagsArray.emplace_back(kCustomTag);
  addHotView();
}

// Replaces the tag view instead of updating it, so it can be called after each change of the list.
// The frame is provisional: layoutSubviews moves it below the pictures and raises its height to at
// least 80.
void RubMealPublicViewController::addHotView() {
  if (hotTagView) hotTagView->removeFromSuperview();
  hotTagView = std::make_shared<KRHotTagView>(ui::Rect(0, imagesGridView->frame().maxY(), 320, 100));
  hotTagView->title = std::string(kTagTitle);
  hotTagView->tagDelegator = std::static_pointer_cast<HotTagDelegator>(sharedAs<RubMealPublicViewController>());
  hotTagView->hotTagType = KRHotTagView::kMultipleChoiceType;
  // The new view starts without marks, so the selection is carried over from selectTagsArray by
  // exact text, "1" for chosen and "0" for the rest.
  if (!selectTagsArray.empty()) {
    for (const auto& tag : hotTagsArray) {
      const bool chosen = std::find(selectTagsArray.begin(), selectTagsArray.end(), tag) != selectTagsArray.end();
      hotTagView->hotTagDic[tag] = chosen ? "1" : "0";
    }
  }
  hotTagView->setHotTags(hotTagsArray);
  contentContainerView->addSubview(hotTagView);
  layoutSubviews();
}

void RubMealPublicViewController::didTouchHotTag(const std::string& tag, int tagIndex, int maxCount) {
  // Both position and text must match, so an ordinary tag in last place is still toggled like the
  // others.
  if (tagIndex == int(hotTagsArray.size()) - 1 && tag == kCustomTag) {
    showHotTagsAlert();
    return;
  }
  // With kMaxTags at 5, a maxCount of 0 to 5 toggles the tag in selectTagsArray; 6 shows the alert
  // and leaves the selection alone.
  if (maxCount < kMaxTags + 1) {
    auto it = std::find(selectTagsArray.begin(), selectTagsArray.end(), tag);
    if (it != selectTagsArray.end()) {
      selectTagsArray.erase(it);
    } else {
      selectTagsArray.push_back(tag);
    }
    return;
  }
  utils::KRUIUtils::showAlertWithMsg(kTooManyTags);
}

void RubMealPublicViewController::showHotTagsAlert() {
  if (growingTextView && growingTextView->isFirstResponder()) growingTextView->resignFirstResponder();
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  KRCustomerAlert::Options options;
  options.title = std::string(kCustomTagTitle);
  options.message = std::string(kCustomTagMessage);
  options.isNeedInput = true;
  options.cancelButtonTitle = std::string(kCancel);
  options.confirmButtonTitle = std::string(kOk);
  options.confirmBlock = [weak](bool confirmed, const std::optional<std::string>& text) {
    auto s = weak.lock();
    // Cancelling does nothing, and neither does an input that is missing or only blanks.
    if (!s || !confirmed) return;
    const std::string input = base::text::trim(text.value_or(""));
    if (!input.empty()) s->customTagsEntered(input);
  };
  if (auto alert = KRCustomerAlert::make(options)) alert->showPoppingIn(view());
}

// The input arrives trimmed and not empty, so a space in it means at least two tags. One tag goes
// through checkTagAndInsert; several are handled here with other rules for tags already listed.
void RubMealPublicViewController::customTagsEntered(const std::string& input) {
  if (input.find(' ') == std::string::npos) {
    checkTagAndInsert(input);
    addHotView();
    return;
  }
  const auto pieces = rmt::splitAtSpaces(input);
  // All lengths are checked before anything changes, so one piece over 5 UTF-16 units refuses the
  // whole input. With "ab cdefgh" not even "ab" is added.
  for (const auto& piece : pieces) {
    if (base::text::length16(piece) > kMaxTagLength) {
      utils::KRUIUtils::showAlertWithMsg(kTagsTooLong);
      return;
    }
  }
  // Taken off so that new tags can simply be appended, and put back after the loop. No piece can
  // equal it, because its text begins with spaces and pieces contain none.
  if (!hotTagsArray.empty() && hotTagsArray.back() == kCustomTag) hotTagsArray.pop_back();
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    // This also catches a repeat within the input: for "a a" the second piece finds the first one
    // and is not added again.
    auto earlier = std::find(hotTagsArray.begin(), hotTagsArray.end(), piece);
    if (earlier != hotTagsArray.end()) {
      // A listed tag moves to the end and keeps its mark.
      hotTagsArray.erase(earlier);
      hotTagsArray.push_back(piece);
      continue;
    }
    hotTagsArray.push_back(piece);
    // Past five chosen tags a new one is still listed and remembered, only not selected.
    if (selectTagsArray.size() < size_t(kMaxTags)) selectTagsArray.push_back(piece);
    addNativeHotTag(piece);
  }
  hotTagsArray.emplace_back(kCustomTag);
  addHotView();
}

// A tag that is too long or already listed, compared by exact text, is refused with an alert and
// changes nothing.
void RubMealPublicViewController::checkTagAndInsert(const std::string& tag) {
  if (base::text::length16(tag) > kMaxTagLength) {
    utils::KRUIUtils::showAlertWithMsg(kTagTooLong);
    return;
  }
  if (std::find(hotTagsArray.begin(), hotTagsArray.end(), tag) != hotTagsArray.end()) {
    utils::KRUIUtils::showAlertWithMsg(kTagListed);
    return;
  }
  addNativeHotTag(tag);
  // Inserting in front of the custom entry keeps that entry last. If it is absent, find returns
  // end and the tag is appended.
  auto custom = std::find(hotTagsArray.begin(), hotTagsArray.end(), std::string(kCustomTag));
  hotTagsArray.insert(custom, tag);
  if (selectTagsArray.size() < size_t(kMaxTags)) selectTagsArray.push_back(tag);
}

// The user id is part of the key, so each account has its own remembered tags: for uid 42 the key
// is "HotTag_42".
std::string RubMealPublicViewController::nativeHotTagKey() const {
  return std::string(kTagKeyPrefix) + "_" + KorvaleEngine::shareInstance().uid();
}

// Compares piece by piece instead of searching the string, so "火锅" is not found in a stored "火锅店".
bool RubMealPublicViewController::remembers(const std::string& stored, const std::string& tag) {
  for (const auto& piece : rmt::splitAtSpaces(stored))
    if (!piece.empty() && rmt::sameTag(piece, tag)) return true;
  return false;
}

// The tags live in one string joined by single spaces, which works because both callers pass tags
// without spaces. The first is stored without a separator, and a repeat in any case is not written
// again.
void RubMealPublicViewController::addNativeHotTag(const std::string& tag) {
  auto& defaults = base::UserDefaults::standard();
  const std::string key = nativeHotTagKey();
  const std::string stored = defaults.stringForKey(key);
  if (stored.empty()) {
    defaults.setObject(base::PlistValue(tag), key);
  } else if (!remembers(stored, tag)) {
    defaults.setObject(base::PlistValue(stored + " " + tag), key);
  }
}

// Works on a copy of the stored pieces. For "a b c" with service tag "b" the pieces become "a",
// "", "c"; draws of 0, 1 and 2 then show "a" and "c", the draw of 1 being spent on the blank.
std::vector<std::string> RubMealPublicViewController::rememberedTagsToShow(const std::string& stored,
                                                                          const std::vector<std::string>& serviceTags,
                                                                          const std::vector<std::string>& listed,
                                                                          const RandomIndex& random) {
  std::vector<std::string> shown;
  // Without service tags no remembered ones are offered either.
  if (base::text::trim(stored).empty() || serviceTags.empty()) return shown;
  // Whole tags only: a listed "火锅" hides a remembered "火锅", never the
  // "火锅" inside "火锅店".
  auto pieces = rmt::splitAtSpaces(stored);
  bool anyLeft = false;
  // Matches are blanked, not erased, so n still counts them and the index ranges of the draws stay
  // the same.
  for (auto& piece : pieces) {
    for (const auto& tag : serviceTags)
      if (!piece.empty() && rmt::sameTag(piece, tag)) piece.clear();
    anyLeft |= !piece.empty();
  }
  if (!anyLeft) return shown;
  const size_t n = pieces.size();
  for (size_t j = 0; j < n && shown.size() < kRememberedShown; ++j) {
    // An empty random falls back to the built-in generator. The clamp to n - 1 keeps a supplied
    // function that returns too much inside the array.
    const size_t index = std::min(random ? random(j, n - 1) : rmt::uniform(j, n - 1), n - 1);
    const std::string& piece = pieces[index];
    if (piece.empty()) continue;
    auto taken = [&](const std::vector<std::string>& list) {
      return std::any_of(list.begin(), list.end(), [&](const std::string& t) { return rmt::sameTag(t, piece); });
    };
    // The same index can be drawn in more than one attempt, so the check against shown is what
    // prevents a tag from appearing twice.
    if (!taken(listed) && !taken(shown)) shown.push_back(piece);
  }
  return shown;
}

// tagsAnswered passes hotTagsArray itself as serviceTags. That works because the tags to show come
// back in a vector of their own before the first one is appended here.
void RubMealPublicViewController::getNativeHotTag(const std::vector<std::string>& serviceTags) {
  const std::string stored = base::UserDefaults::standard().stringForKey(nativeHotTagKey());
  for (auto& tag : rememberedTagsToShow(stored, serviceTags, hotTagsArray, randomIndex)) hotTagsArray.push_back(tag);
}

}  // namespace parlix
