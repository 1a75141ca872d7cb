// The expression tags, the greeting words and the texts of the service's
// error codes, with the operations that read them.

#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngineCore.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix::utils {

namespace krui_utils_tables {

// Numbered from 1 in this order; the number names the expression's picture.
constexpr std::string_view kExpressionList =
    "[呵呵],[愁],[花心],[思考],[酷],[大哭],[卖萌],[闭嘴],[睡觉],[快哭了],"
    "[尴尬],[怒],[挤眼],[呲牙大笑],[惊讶],[挥泪],[爱你],[加我],[抓狂],[吐],"
    "[偷笑],[微笑],[没看见],[懒得理你],[馋嘴],[困],[惊恐],[汗],[哈哈],[加油],"
    "[奋斗],[怒骂],[疑问],[嘘],[晕],[哼],[哀],[奥特曼],[潜水],[拜拜],"
    "[太开心],[挖鼻屎],[鼓掌],[生病],[坏笑],[左哼哼],[捂脸],[压历大],[鄙视],[委屈],"
    "[钱],[阴险],[亲亲],[黑线],[可怜],[菜刀],[给力],[啤酒],[篮球],[乒乓球],"
    "[鸡蛋],[吃饭],[猪头],[玫瑰花],[凋谢],[香吻],[心],[伤心],[蛋糕],[闪电],"
    "[圣诞节],[高跟鞋],[足球],[兔子],[便便],[晚安],[太阳],[礼物],[花],[good],"
    "[弱],[握手],[耶],[抱拳],[来],[靠],[不要],[OK],[鞭炮],[红包],"
    "[发财],[话筒],[兵],[熊猫],[蜡烛],[德州],[恐龙],[吉他],[肥皂],[台球],"
    "[火箭],[左车头],[车厢],[右车头],[浮云],[星星],[钻石],[钻戒],[沙发],[卷纸],"
    "[药丸],[钟],[草泥马],[大姨妈],[鱼]";

// Looked up once per bracketed name of every text shown: hashed, by view.
struct NameHash {
  using is_transparent = void;
  // Stored strings and looked-up views hash alike, as both pass through std::string_view. Together
  // with std::equal_to<> in the map, is_transparent lets find take a view without building a
  // string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// list and indexes hold the same names and are filled together under once; initializeExpression
// must have run before either is read. After that nothing here changes them, so readers take no
// lock.
struct Expressions {
  std::once_flag once;
  std::vector<std::string> list;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> indexes;
};

Expressions& expressions() {
  static Expressions instance;
  return instance;
}

// The days are spelled out one by one because the filter searches this text for the day. Written
// as a range, 01/30~02/06 would match its two ends and miss 02/03.
constexpr std::string_view kSpringDays = "01/30~01/31~02/01~02/02~02/03~02/04~02/05~02/06";

// Names can share an id, and one name can have several rows: 红包 counts on any day outside groups
// (scene 1), but in groups on the spring days alone (scene 2).
struct Greeting {
  std::string_view name, id, scene, time;
};

// "scene": "0" any conversation, "1" outside groups, "2" in groups; "time":
// the "MM/dd" days on which the entry counts, empty for every day.
constexpr Greeting kGreetings[] = {
    {"生日快乐", "69", "0", ""},
    {"生快", "69", "0", ""},
    {"Happy Birthday", "69", "0", ""},
    {"merry christmas", "71", "0", "12/24~12/25"},
    {"圣诞快乐", "71", "0", "12/24~12/25"},
    {"春节快乐", "89", "0", kSpringDays},
    {"过年好", "89", "0", kSpringDays},
    {"拜年", "89", "0", kSpringDays},
    {"春节好", "89", "0", kSpringDays},
    {"新年好", "89", "0", kSpringDays},
    {"情人节快乐", "64", "1", "02/14"},
    {"有情人终成眷属", "64", "1", "02/14"},
    {"光棍节快乐", "", "0", "11/11"},
    {"恭喜发财", "90", "1", ""},
    {"红包", "90", "1", ""},
    {"恭喜发财", "90", "2", kSpringDays},
    {"红包", "90", "2", kSpringDays},
    {"么么哒", "17", "1", ""},
    {"么么", "17", "1", ""},
    {"亲亲", "17", "1", ""},
    {"晚安", "76", "0", ""},
    {"good night", "76", "0", ""},
    {"加油", "30", "0", ""},
    {"我爱你", "67", "1", ""},
    {"爱你", "67", "1", ""},
    {"love you", "67", "1", ""},
    {"I LOVE YOU", "67", "1", ""},
    {"想你", "106", "1", ""},
    {"我想你", "106", "1", ""},
    {"I miss you", "106", "1", ""},
    {"miss you", "106", "1", ""},
    {"屌丝", "110", "0", ""},
    {"鼻血", "110", "0", ""},
    {"节操", "99", "0", ""},
    {"festival fuck", "99", "0", ""},
    {"捡肥皂", "99", "0", ""},
    {"掉肥皂", "99", "0", ""},
    {"噢耶", "83", "0", ""},
    {"欧耶", "83", "0", ""},
    {"yeah", "83", "0", ""},
    {"白痴", "63", "0", ""},
    {"猪头", "63", "0", ""},
    {"脑残", "63", "0", ""},
    {"惊呆了", "70", "0", ""},
    {"节日快乐", "78", "0", ""},
    {"早安", "77", "0", ""},
    {"早上好", "77", "0", ""},
};

// std::less<> lets find take a string_view. A code entered twice would keep its first text without
// any error.
const std::map<std::string, std::string, std::less<>>& errorTexts() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"10001", "系统内部错误!"},
      {"10002", "服务端资源不可用!"},
      {"10003", "依赖服务不可用!"},
      {"10010", "接口不存在!"},
      {"10011", "请求的HTTP METHOD不支持!"},
      {"10012", "该接口已经废弃"},
      {"10013", "系统内部错误!"},
      {"10014", "错误:参数错误，请参考API文档!"},
      {"10015", "非法请求！"},
      {"10016", "错误:缺失必选参数"},
      {"10017", "系统繁忙"},
      {"10018", "请求长度超过限制!"},
      {"10019", "不支持的图片类型,仅仅支持JPG,GIF,PNG!"},
      {"10020", "图片太大"},
      {"10030", "IP限制，不能请求该资源!"},
      {"10031", "该资源需要appkey拥有更高级的授权!"},
      {"10032", "缺少 source参数(appkey)!"},
      {"10033", "IP请求超过上限!"},
      {"10034", "用户请求超过上限!"},
      {"10035", "用户请求接口超过上限!"},
      {"10050", "不合法的用户!"},
      {"20102", "微博oauth验证失败"},
      {"20103", "用户名密码验证失败"},
      {"20104", "注册失败"},
      {"20105", "验证码校验错误"},
      {"20106", "分配uid失败"},
      {"20107", "该手机号已经注册过"},
      {"20201", "用户不存在"},
      {"20202", "保存用户失败"},
      {"20203", "保存图片失败"},
      {"20204", "该用户已经被封禁"},
      {"20205", "不合法的电话号码"},
      {"20206", "密码解密失败"},
      {"20301", "用户不存在"},
      {"20302", "保存用户失败"},
      {"20303", "保存图片失败"},
      {"20304", "保存图片失败"},
      {"20305", "由于对方设置了隐私权限，操作不成功"},
      {"20306", "你在用户黑名单中，添加失败"},
      {"20307", "已经添加关注，操作失败"},
      {"20308", "添加关系失败"},
      {"20309", "获取数据失败"},
      {"20401", "图片错误"},
      {"20402", "图片太大"},
      {"20403", "上传图片失败"},
      {"20404", "不支持待下载的图片格式"},
      {"20405", "保存图片信息失败"},
      {"20406", "图片不存在"},
      {"20407", "不是你发布的图片"},
      {"20430", "不存在"},
      {"20431", "未知的小组feed类型"},
      {"20432", "不能在该小组发表feed"},
      {"20433", "没有删除该条小组feed的权限"},
      {"20701", "小组创建失败"},
      {"20702", "无权限"},
      {"20703", "没有管理权限"},
      {"20704", "该群组已被群主解散"},
      {"20705", "不是群主"},
      {"20706", "不是群成员"},
      {"20707", "小组更新失败"},
      {"20708", "你在小组黑名单中"},
      {"20709", "你已经在小组之中"},
      {"20710", "无小组访问权限"},
      {"20711", "抱歉，这个群组已经到达人数上限了，暂时只能围观"},
      {"20712", "您已加入20个群组，到达加入群组上限，您可以退出不常用的群组，再加入新的群组。"},
      {"20713", "您已建立5个群组，到达群组建立上限，您可以解散不常用的群组，再建立新的群组。"},
      {"20714", "创建者不可以退出群"},
      {"20715", "私有群不能转为其他类型的群"},
      {"20716", "群缺少关键隐私设置"},
      {"20717", "显示类型越界"},
      {"20718", "小组名称越界"},
      {"20719", "小组简介越界"},
      {"21301", "认证失败"},
      {"21302", "用户名或密码不正确"},
      {"21303", "用户名密码认证超过请求限制!"},
  };
  return table;
}

// A missing key, a non-string value, an empty string and a dict that is no object all give
// nullopt, so a caller can move on to its next source with one test. The is_string check has to
// precede get_ref, which throws on another type.
std::optional<std::string> nonEmptyText(const nlohmann::json& dict, const char* key) {
  if (!dict.is_object()) return std::nullopt;
  auto it = dict.find(key);
  if (it == dict.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The view must not be null; both callers check that first. The hide is only scheduled here, so
// the call returns while the message is still up, and finish runs later.
void showWarning(const std::string& message, const ui::ViewPtr& view, std::function<void()> finish) {
  auto hud = std::make_shared<ui::ProgressHUD>(view);
  if (finish) hud->completionBlock = std::move(finish);
  view->addSubview(hud);
  hud->setMode(ui::ProgressHUDMode::CustomView);
  hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(KRUIUtils::kWarningPicture)));
  hud->setLabelText("");
  hud->setDetailsLabelText(message);
  hud->removeFromSuperviewOnHide = true;
  hud->show(true);
  hud->hide(true, KRUIUtils::errorMsgShowDelayTime());
}

}  // namespace krui_utils_tables

// ---- Expressions --------------------------------------------------------------------------------

void KRUIUtils::initializeExpression() {
  krui_utils_tables::Expressions& table = krui_utils_tables::expressions();
  // Each reader calls this function first; call_once makes concurrent first callers wait until
  // both tables are full.
  std::call_once(table.once, [&table] {
    size_t start = 0;
    // The last name has no comma after it, so the end of the text stands in for one; start then
    // steps past the size and ends the loop. For [a],[b], 7 characters long, the pieces start at 0
    // and 4, and 8 stops it.
    while (start <= krui_utils_tables::kExpressionList.size()) {
      size_t comma = krui_utils_tables::kExpressionList.find(',', start);
      if (comma == std::string_view::npos) comma = krui_utils_tables::kExpressionList.size();
      table.list.emplace_back(krui_utils_tables::kExpressionList.substr(start, comma - start));
      start = comma + 1;
    }
    for (size_t i = 0; i < table.list.size(); ++i) {
      // Indexes start at 1, which leaves 0 free for a name that is not found. emplace keeps the
      // first index of a repeated name, so a duplicate would make the map smaller than the list.
      table.indexes.emplace(table.list[i], static_cast<int>(i + 1));
    }
  });
}

std::optional<std::string> KRUIUtils::getExpressionMeansByIndex(int index) {
  initializeExpression();
  const auto& list = krui_utils_tables::expressions().list;
  // The test for values below 1 comes first, so the cast gets no negative number. Index 80 reads
  // list[79], which is [good].
  if (index < 1 || static_cast<size_t>(index) > list.size()) return std::nullopt;
  return list[static_cast<size_t>(index) - 1];
}

// The match is exact, brackets and case included: [OK] gives 88, while [ok] and OK give 0.
int KRUIUtils::getExpressionIndexByMeans(std::string_view means) {
  initializeExpression();
  const auto& indexes = krui_utils_tables::expressions().indexes;
  auto it = indexes.find(means);
  return it == indexes.end() ? 0 : it->second;
}

int KRUIUtils::expressionTotalCount() {
  initializeExpression();
  return static_cast<int>(krui_utils_tables::expressions().indexes.size());
}

// Built once from kGreetings, in the same row order, and kept for the life of the program, so
// callers may hold the reference.
const nlohmann::json& KRUIUtils::cloudExpressionTable() {
  static const nlohmann::json table = [] {
    nlohmann::json entries = nlohmann::json::array();
    for (const krui_utils_tables::Greeting& g : krui_utils_tables::kGreetings) {
      // nlohmann::json turns a braced list of pairs that each begin with a string into an object,
      // so each row becomes a dictionary.
      entries.push_back({{"name", g.name}, {"id", g.id}, {"scene", g.scene}, {"time", g.time}});
    }
    return entries;
  }();
  return table;
}

nlohmann::json KRUIUtils::getCloudExpressions(bool isGroup) { return getCloudExpressions(isGroup, base::Date::now()); }

nlohmann::json KRUIUtils::getCloudExpressions(bool isGroup, base::Date today) {
  // MM/dd pads to two digits, as the table does: February 3 becomes 02/03. The fixed locale keeps
  // that form whatever language the device uses.
  std::string day = base::DateFormatter("MM/dd", "en_US").string(today);
  nlohmann::json kept = nlohmann::json::array();
  for (const auto& entry : cloudExpressionTable()) {
    const std::string& scene = entry["scene"].get_ref<const std::string&>();
    if ((isGroup && scene == "1") || (!isGroup && scene == "2")) continue;
    const std::string& time = entry["time"].get_ref<const std::string&>();
    // A substring search is enough: the day has its slash between two pairs of digits, so it can
    // line up with a whole day of the list but not across a ~.
    if (!time.empty() && !base::text::containsCaseInsensitive(time, day)) continue;
    // Copied, so a caller may change the result without touching the shared table.
    kept.push_back(entry);
  }
  return kept;
}

// ---- Service error texts ------------------------------------------------------------------------

std::optional<std::string> KRUIUtils::getLocalErrorMsgWithErrCode(std::string_view code) {
  auto it = krui_utils_tables::errorTexts().find(code);
  if (it == krui_utils_tables::errorTexts().end()) return std::nullopt;
  return it->second;
}

size_t KRUIUtils::localErrorMsgCount() { return krui_utils_tables::errorTexts().size(); }

// Sources are tried in order: the network text when there is no reply at all, the service's
// error_zh_CN, the local text of the code, then the service's plain error. With code 20707 and
// error "update failed" the result is 小组更新失败. nullopt means there is nothing to show.
std::optional<std::string> KRUIUtils::getLocalErrorMsgWithJsonRet(const std::optional<nlohmann::json>& reply) {
  if (!reply) return std::string(kNetworkError);
  // The contains check is needed because the const operator[] of nlohmann::json must not be used
  // with a missing key. Without a result the value is null, and nonEmptyText finds nothing in it.
  nlohmann::json result = reply->is_object() && reply->contains("result") ? (*reply)["result"] : nlohmann::json();
  if (auto text = krui_utils_tables::nonEmptyText(result, "error_zh_CN")) return text;
  if (auto code = KorvaleEngineCore::getErrorCodeWithReponseDic(reply)) {
    if (auto local = getLocalErrorMsgWithErrCode(*code); local && !local->empty()) return local;
  }
  return krui_utils_tables::nonEmptyText(result, "error");
}

// The local text of the code wins; message is used when the table does not know the code. When no
// warning is shown, finish is dropped without being called, so steps that must happen cannot
// depend on it.
void KRUIUtils::showErrorMsgWithErrCode(std::string_view code, const std::optional<std::string>& message,
                                        const ui::ViewPtr& view, std::function<void()> finish) {
  if (!view || !view->superview()) return;
  std::optional<std::string> text = getLocalErrorMsgWithErrCode(code);
  if (!text) text = message;
  if (!text || text->empty()) return;
  krui_utils_tables::showWarning(*text, view, std::move(finish));
}

// Takes the text from the reply instead of a code, so even a missing reply shows something: the
// network text. Here too, finish is not called when nothing is shown.
void KRUIUtils::showErrorMsgWithJsonRet(const std::optional<nlohmann::json>& reply, const ui::ViewPtr& view,
                                        std::function<void()> finish) {
  if (!view || !view->superview()) return;
  std::optional<std::string> text = getLocalErrorMsgWithJsonRet(reply);
  if (!text || text->empty()) return;
  krui_utils_tables::showWarning(*text, view, std::move(finish));
}

}  // namespace parlix::utils
