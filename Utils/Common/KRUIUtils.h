#pragma once
// The screens' toolbox: short Chinese time texts, tips and alerts, the group
// mosaic and picture helpers, button and footer styles, frame adjustments for
// the taller status bar, text-view editing with expression tags, standard
// texts, Weibo sharing, page names, the expression tables and the texts of
// the service's error codes.
//
// One class name for the reader: this `utils::KRUIUtils` derives from the
// engine-level `parlix::KRUIUtils` (Engine/Common), so every operation of
// both halves is reached as `utils::KRUIUtils::...`. The engine half keeps
// what the engine and the records need (picture addresses, ages, star signs,
// the server date formatter) and asks the UI layer, through providers, for
// the current page names and the error texts; installEngineProviders() puts
// this half's answers there at start.
//
// Class operations only; main thread (they touch views or serve screens).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Common/KRUIUtils.h"
#include "platform/base/Data.h"
#include "platform/base/Date.h"
#include "platform/base/Text.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class Image;
class Label;
class ProgressHUD;
class TableView;
class TextView;
class ViewController;
}  // namespace parlix::ui

namespace parlix::utils {

class KRUIUtils : public ::parlix::KRUIUtils {
 public:
  using Date = std::optional<base::Date>;
  using ImagePtr = std::shared_ptr<ui::Image>;

  // --- Texts ---------------------------------------------------------------------------
  static constexpr std::string_view kYesterday = "昨天";
  static constexpr std::string_view kToday = "今天";
  static constexpr std::string_view kTomorrow = "明天";
  static constexpr std::string_view kSecondsAgo = "秒前";
  static constexpr std::string_view kMinutesAgo = "分钟前";
  static constexpr std::string_view kHoursAgo = "小时前";
  static constexpr std::string_view kDaysAgo = "天前";
  static constexpr std::string_view kAlertOk = "确定";
  static constexpr std::string_view kNetworkError = "请检查网络连接是否正常";
  static constexpr std::string_view kInviteText =
      "我刚安装了Fenro，发现周围好多群，美食群、台球群、业主群、校友群！原来身边有那么多有趣的人，你也试试。";
  static constexpr std::string_view kInviteWeiboTemplate = "invite_weibo_friends.*";
  static constexpr std::string_view kInvitePhoneTemplate = "invite_phone_friends";
  // The product's download address: a deployment setting.
  static constexpr std::string_view kDownloadUrlSetting = "web.downloadUrl";

  // --- Pictures and styles ---------------------------------------------------------------
  static constexpr std::string_view kCheckmarkPicture = "37x-Checkmark.png";
  static constexpr std::string_view kWarningPicture = "s_icon_warning.png";
  static constexpr std::string_view kToolBarBackground = "subscibe_btn_bg@2x.png";
  static constexpr int kPlusIconTag = 100;
  static constexpr double kFooterWidth = 300;

  // --- Dates (every text is "" for no date) ----------------------------------------------
  // Lists: the time of day today (and for a date in the future), "昨天",
  // the weekday within the week, else the short date style.
  static std::string dateDiscriptionFromNow(const Date& date);
  // As above without weekdays.
  static std::string dateDiscriptionFromNowShowDetailDay(const Date& date);
  // As above; with showDetail and another day, " HH:mm" is added.
  static std::string dateDiscriptionFromNow(const Date& date, bool showDetail);
  // "5秒前", "3分钟前", "2小时前", "6天前", then "MM-dd" or "yyyy-MM-dd".
  static std::string dateDiscriptionFromNowBk(const Date& date);
  static std::string dateDiscriptionFromDate(const Date& date);         // "yyyy-MM-dd HH:mm"
  static std::string dateDiscriptionNOYearFromDate(const Date& date);   // "MM-dd HH:mm"
  static std::string dateWithHourAndMinuteFromDate(const Date& date);   // "HH:mm"
  // The start of a meal invitation: "今天 20:00", "明天 08:00", "03-05 星期三 20:00".
  static std::string dateRubMealDiscriptionFromNow(const Date& date);
  // Activity days: "今天", "昨天" or "3-05".
  static std::string dateDiscriptionFromNowMonthAndDay(const Date& date, bool isAfter);
  // 0 not started, 1 under way (the first two hours), 2 over (also for no date).
  static int activityStateFromNowCompareDate(const Date& start);
  // The device's locale for the short date style; "" is ICU's default.
  static void setDeviceLocaleIdentifier(std::string localeId);
  // The device's locale id as set, else ICU's default ("zh_CN").
  static std::string deviceLocaleIdentifier();
  // The date in the short date style of the device's locale.
  static std::string shortDateStyleText(base::Date date);

  // --- Tips and alerts ------------------------------------------------------------------------
  static double errorMsgShowDelayTime() { return 1.5; }
  static void showCommonTip(std::string_view text, const ui::ViewPtr& view);
  static void showCommonTip(std::string_view text, const ui::ViewPtr& view, double delay);
  static void showCommonTipWithHook(std::string_view text, const ui::ViewPtr& view);
  static void showWarningTip(std::string_view text, const ui::ViewPtr& view);
  static void showWarningTip(std::string_view text, const ui::ViewPtr& view, double delay);
  // A spinner the caller hides; null without a view.
  static std::shared_ptr<ui::ProgressHUD> showProcessHud(std::string_view text, const ui::ViewPtr& view);
  static void showAlertWithMsg(std::string_view message);
  static void showAlertWithMsg(std::string_view message, const std::optional<std::string>& title);
  // Shows an alert with one button (title or nothing, message, button title).
  // Installed by the layer that owns the application's alert view; without
  // it the platform's alert is shown.
  using AlertPresenter =
      std::function<void(const std::optional<std::string>& title, const std::string& message,
                         const std::string& cancelButtonTitle)>;
  static void setAlertPresenter(AlertPresenter presenter);

  // --- Pictures -----------------------------------------------------------------------------
  // One picture stays itself; 2 and more are laid out as a group's mosaic.
  static ImagePtr mergeImages(const std::vector<ImagePtr>& images, ui::Size size);
  // Where mergeImages puts each of `count` pictures.
  static std::vector<ui::Rect> mosaicRects(size_t count, ui::Size size);
  static ImagePtr scaleImage(const ImagePtr& image, ui::Size size);
  static ImagePtr scaleImage(const ImagePtr& image, ui::Size size, bool opaque);
  static ImagePtr scaleImage(const ImagePtr& image, ui::Size size, bool opaque, ui::ContentMode mode);
  static ImagePtr createImageWithColor(const ui::Color& color);
  static ImagePtr getTextViewToolBarBackground();
  // "<picture host>/<name>".
  static std::string getStaticSysAvatar(std::string_view name);

  // --- Styles and layout ----------------------------------------------------------------------
  static void commonConfigtActionBtn(const std::shared_ptr<ui::Button>& button) {
    commonConfigtActionBtn(button, 2);
  }
  // Styles 0 blue, 1 green, 2 blue filled, 3 green with a plus icon.
  static void commonConfigtActionBtn(const std::shared_ptr<ui::Button>& button, int style);
  // Backgrounds 0 blue filled, 1 red, 2 disabled send button.
  static void commonConfigBtn(const std::shared_ptr<ui::Button>& button, int style);
  static ui::Font tablefootLabel() { return ui::Font::systemFont(14); }
  static double heightForFootString(const std::optional<std::string>& text);
  static ui::ViewPtr footViewFor(const std::optional<std::string>& text);
  static void sizeContentFrame(const std::shared_ptr<ui::TableView>& table);
  static void fixBlackLine(const ui::ViewPtr& view);
  static bool updateFrameWithView(const ui::ViewPtr& view, const ui::ViewPtr& superView, bool isAddHeight) {
    return updateFrameWithView(view, superView, isAddHeight, 20);
  }
  static bool updateFrameWithView(const ui::ViewPtr& view, const ui::ViewPtr& superView, bool isAddHeight,
                                  double delHeight);
  // The same for a view held elsewhere; `superView` may be null.
  static bool updateFrameWithView(ui::View& view, const ui::View* superView, bool isAddHeight, double delHeight);
  static double getDelYPos();
  static double getStatusBarHeight() { return 20; }
  static std::shared_ptr<ui::Label> CreateLableWithFrame(const ui::Rect& frame, std::string_view title,
                                                         double titleSize,
                                                         const std::optional<ui::Color>& textColor,
                                                         ui::TextAlignment alignment);
  // The view an interface file holds; null when it holds none.
  static ui::ViewPtr loadViewFromNibNamed(std::string_view name);

  // --- Text views ---------------------------------------------------------------------------------
  static bool insertText(std::string_view text, const std::shared_ptr<ui::TextView>& textView);
  // A "[...]" tag of at most seven characters before the cursor goes at once.
  static bool deleteBackword(const std::shared_ptr<ui::TextView>& textView);
  static void setTextViewText(const std::shared_ptr<ui::TextView>& textView, std::string newText,
                              base::text::Range range);
  static double calculateTextViewHeight(const std::shared_ptr<ui::TextView>& textView);
  static double calculateTextViewMaxHeight(const std::shared_ptr<ui::TextView>& textView) {
    return calculateTextViewHeight(textView);
  }
  static ui::Size reSizeTextViewContentSize(const std::shared_ptr<ui::TextView>& textView);
  static ui::Size reSizeTextViewContentSizeOther(const std::shared_ptr<ui::TextView>& textView);

  // --- Standard texts -------------------------------------------------------------------------------
  // 0 phone-book invitation, 1 Weibo invitation; the configuration's
  // "templates" may replace the default.
  static std::string documentOfInviteMsg(int kind);
  static std::string documentOfInviteMsg(int kind, const nlohmann::json& config);
  static std::string documentOfAVCaptureDenied();
  static std::string documentOfCameraDenied();
  static std::string documentOfAssetsLibraryDenied();
  static std::string documentOfAudioDenied();
  static std::string documentOfLocationDenied();

  // Posts the status (with the JPEG picture when given); the reply is not read.
  static void shareContentToWeibo(std::string_view status, const std::optional<base::Data>& jpeg);

  // --- Page names -------------------------------------------------------------------------------------
  static std::optional<std::string> pageNameForPageClassName(std::string_view className);
  // The page names of the top screen and the one below it, from the key
  // window's root (a navigation stack, else the root itself; a tab
  // controller stands for its selected screen).
  static PageNames currentPageNames();
  // Where the screens are found; null restores the key window's root.
  static void setRootViewControllerProvider(std::function<std::shared_ptr<ui::ViewController>()> provider);
  // Installs this half's page names and error texts into the engine half,
  // and the screen and system version into KRCommonUtils.
  static void installEngineProviders();

  // --- Expressions ----------------------------------------------------------------------------------------
  static void initializeExpression();
  // "[微笑]" for 22; nothing outside 1..115.
  static std::optional<std::string> getExpressionMeansByIndex(int index);
  // 0 for a text that is no built-in tag.
  static int getExpressionIndexByMeans(std::string_view means);
  static int expressionTotalCount();
  // The greeting entries ({"name","id","scene","time"}) that count today for
  // a group (or not group) conversation, in table order.
  static nlohmann::json getCloudExpressions(bool isGroup);
  static nlohmann::json getCloudExpressions(bool isGroup, base::Date today);
  // The whole greeting table.
  static const nlohmann::json& cloudExpressionTable();

  // --- Service error texts -------------------------------------------------------------------------------
  static std::optional<std::string> getLocalErrorMsgWithErrCode(std::string_view code);
  static size_t localErrorMsgCount();
  // The server's Chinese text, else the local text of the code, else the
  // server's "error"; the network text for no reply.
  static std::optional<std::string> getLocalErrorMsgWithJsonRet(const std::optional<nlohmann::json>& reply);
  // A warning tip (the local text of the code first); nothing, and no
  // finish call, for a view outside a hierarchy or an empty message. The
  // finish block runs when the tip goes away.
  static void showErrorMsgWithErrCode(std::string_view code, const std::optional<std::string>& message,
                                      const ui::ViewPtr& view, std::function<void()> finish);
  static void showErrorMsgWithJsonRet(const std::optional<nlohmann::json>& reply, const ui::ViewPtr& view,
                                      std::function<void()> finish);
};

}  // namespace parlix::utils
