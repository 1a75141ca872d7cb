// The chat screen's pictures: the pickers' results turned into a stored
// picture and a thumbnail written before the message goes to the message
// manager's file queue, and the photo browser's data source and loader.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatViewController.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/LensoUtilities.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace chat_view_controller_pictures {

using nlohmann::json;

// A number, or a text holding one (the receive pipeline writes texts).
uint64_t unsignedAt(const json& dict, const char* key) {
  // A result of 0 covers a missing key, a body that is no object, a null, a fraction and a real
  // zero alike, so callers treat 0 as "not given".
  if (!dict.is_object()) return 0;
  auto it = dict.find(key);
  if (it == dict.end()) return 0;
  // This test has to come before the integer one, because is_number_integer() is also true for
  // unsigned values. A number above the signed 64-bit range would otherwise turn negative in
  // get<int64_t>() and be clamped to 0.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) return static_cast<uint64_t>(std::max<int64_t>(0, it->get<int64_t>()));
  // strtoull reads leading digits and stops at the first other character: "1024" gives 1024,
  // "12ab" gives 12 and "abc" gives 0.
  if (it->is_string()) return std::strtoull(it->get<std::string>().c_str(), nullptr, 10);
  return 0;
}

std::string textAt(const json& dict, const char* key) {
  // Only a JSON string counts. A number under the key is not converted, and it gives the same
  // empty string as a missing key.
  if (!dict.is_object()) return {};
  auto it = dict.find(key);
  return it != dict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A file the disk refuses is kept by the manager for the message, whose
// send then fails (it is not sent without its picture) with its resend.
void writeFile(uint64_t msgId, const std::string& path, const base::Data& bytes) {
  // Callers pass empty bytes when scaling gave no image. Nothing is written then, only logged, and
  // the callers still go on to queue the message.
  if (path.empty() || bytes.empty()) {
    PLX_LOG_WARN("picture file of message {} not made for {}", msgId, path);
    return;
  }
  (void)KRMsgManager::shareInstance().writeOwnMedia(msgId, path, bytes);  // logged by the manager
}

// The outermost container of the screen: the one that presents modally.
ui::ViewControllerPtr presenterOf(const ui::ViewControllerPtr& vc) {
  // Climbs until a controller has no parent, so a screen without a container is its own presenter.
  // vc must not be null, as it is dereferenced at once.
  ui::ViewControllerPtr top = vc;
  while (auto parent = top->parentViewController()) top = parent;
  return top;
}

void dismissPicker(const ui::ViewControllerPtr& vc) {
  // The pickers are presented from presenterOf() too, so the same climb finds the controller that
  // holds them. The check below makes the call harmless when nothing is presented.
  auto presenter = presenterOf(vc);
  if (presenter->presentedViewController()) presenter->dismissViewController(true);
}

// The browser's data source and loader for one chat screen, held by the
// screen; the browser and its pages hold it weakly.
class ChatPhotoBrowserSource : public KRVTPhotoBrowserWeakSource<ChatViewController>, public VTPhotoAsyncLoader {
 public:
  using KRVTPhotoBrowserWeakSource::KRVTPhotoBrowserWeakSource;
  // Passes the request on to the screen while it lives. After the screen is gone the request is
  // dropped and neither callback runs.
  void VTPhotoAsyncLoadImage(const VTPhoto& photo, std::function<void(double)> progress,
                             std::function<void(const std::optional<std::string>&)> completion) override {
    if (auto c = screen_.lock()) c->VTPhotoAsyncLoadImage(photo, std::move(progress), std::move(completion));
  }
};

}  // namespace chat_view_controller_pictures

// ---- Sizes ----

ui::ImagePtr ChatViewController::thumbnailImageFor(const ui::ImagePtr& image, bool minimumWidth) {
  if (!image) return nullptr;
  const ui::Size size = image->size();
  // Starts at 0 so that the square crop below is chosen only when getImageShowSizeFor sets the
  // flag.
  int raised = 0;
  (void)getImageShowSizeFor(size, &raised);
  // The square is filled and the overflow cut, so this branch gives up part of the picture.
  // Library pictures ask for it with minimumWidth, camera pictures do not.
  if (minimumWidth && raised)
    return utils::KRUIUtils::scaleImage(image, {kThumbnailSide, kThumbnailSide}, false, ui::ContentMode::ScaleAspectFill);
  // The side that exceeds the square most sets the divisor, which keeps the proportions. A picture
  // twice kThumbnailSide wide and just kThumbnailSide high gives s = 2, so it becomes
  // kThumbnailSide by half of that.
  const double s = std::max(size.width / kThumbnailSide, size.height / kThumbnailSide);
  if (s > 1) return utils::KRUIUtils::scaleImage(image, {size.width / s, size.height / s});
  // With s at 1 or below the picture already fits the square. It keeps its size and is not
  // enlarged.
  return utils::KRUIUtils::scaleImage(image, size);
}

ui::ImagePtr ChatViewController::cameraStoredImageFor(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  const ui::Size size = image->size();
  // Only the width is limited, so a tall picture within it keeps its full height. At twice the
  // limit both sides are halved, and the height is rounded to a whole number.
  if (size.width > kCameraMaxWidth)
    return utils::KRUIUtils::scaleImage(image, {kCameraMaxWidth, std::round(kCameraMaxWidth / size.width * size.height)});
  return utils::KRUIUtils::scaleImage(image, size);
}

// ---- Pickers ----

void ChatViewController::pickPhotoFromLibraryAction() {
  auto picker = std::make_shared<HNAssetPickerController>();
  // The picker keeps these callbacks, so they hold the screen weakly and do not prolong its life.
  // If the screen has gone by the time the user finishes, nothing is sent.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  picker->onFinish = [weak](const std::vector<HNPickedPhoto>& photos, bool isResolution) {
    if (auto self = weak.lock()) self->assetPickerControllerDidFinish(photos, isResolution);
  };
  picker->onCancel = [weak] {
    if (auto self = weak.lock()) chat_view_controller_pictures::dismissPicker(self);
  };
  chat_view_controller_pictures::presenterOf(sharedAs<ChatViewController>())->presentViewController(picker, true);
}

void ChatViewController::pickPhotoFromCameraAction() {
  if (!LensoUtilities::cameraIsReadyElseAlert()) return;
  auto picker = std::make_shared<KRImagePickerController>();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  picker->onFinish = [weak](const ui::ImagePtr& photo) {
    if (auto self = weak.lock()) self->imagePickerControllerDidFinish(photo);
  };
  picker->onCancel = [weak] {
    if (auto self = weak.lock()) chat_view_controller_pictures::dismissPicker(self);
  };
  chat_view_controller_pictures::presenterOf(sharedAs<ChatViewController>())->presentViewController(picker, true);
}

void ChatViewController::assetPickerControllerDidFinish(const std::vector<sys::PhotoAsset>& assets,
                                                        const std::vector<ui::ImagePtr>& images, bool isResolution) {
  // The two lists are paired by position and images leads. With three images, two assets and
  // isResolution set, the third image is still sent, but without its original.
  for (size_t i = 0; i < images.size(); ++i) {
    std::optional<base::Data> original;
    if (isResolution && i < assets.size()) original = KRCommonUtils::getOriginalImageDataFromAsset(assets[i]);
    sendImageMessage(images[i], original);
  }
  chat_view_controller_pictures::dismissPicker(sharedAs<ChatViewController>());
}

void ChatViewController::assetPickerControllerDidFinish(const std::vector<HNPickedPhoto>& photos,
                                                        bool isResolution) {
  for (const auto& photo : photos) {
    // An entry without pixels is skipped by itself and the rest are still sent. The picker is
    // dismissed once after the loop, even if nothing was sent.
    if (!photo.image || !photo.image->hasPixels()) continue;
    std::optional<base::Data> original;
    if (isResolution) original = KRCommonUtils::getOriginalImageDataFromAsset(photo.asset);
    sendImageMessage(photo.image, original);
  }
  chat_view_controller_pictures::dismissPicker(sharedAs<ChatViewController>());
}

void ChatViewController::imagePickerControllerDidFinish(const ui::ImagePtr& image) {
  if (image) {
    auto& manager = KRMsgManager::shareInstance();
    // This id ties everything together: both file paths derive from it, it becomes the message's
    // id and the queue tag comes from it. The browser methods below rebuild the same paths from
    // the message's id.
    const uint64_t msgId = manager.getMsgId();
    const std::string path = KRChatFiles::getImageStorePathWithMsgId(msgId);
    const std::string nailpath = KRChatFiles::getThumbImageStorePathWithMsgId(msgId);
    auto stored = cameraStoredImageFor(image);
    auto thumb = thumbnailImageFor(image, false);
    // Both files are written before the message is queued, because the queue is given paths and
    // not the image bytes.
    chat_view_controller_pictures::writeFile(msgId, path, stored ? stored->jpegData(kPictureJpegQuality) : base::Data());
    chat_view_controller_pictures::writeFile(msgId, nailpath, thumb ? thumb->jpegData(kPictureJpegQuality) : base::Data());
    sendFileWithThumbnail(peerId, path, nailpath, std::nullopt, msgId, kPictureFileType, kPictureSendTimeout,
                          std::nullopt, std::nullopt, nullptr);
  }
  chat_view_controller_pictures::dismissPicker(sharedAs<ChatViewController>());
  // The album gets the picture as the camera gave it, at full JPEG quality, and not the reduced
  // copy stored for the message. A null image only closes the picker.
  if (image) KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, image->jpegData(1.0));
}

void ChatViewController::sendImageMessage(const ui::ImagePtr& image,
                                          const std::optional<base::Data>& originalImageData) {
  if (!image) return;
  auto& manager = KRMsgManager::shareInstance();
  const uint64_t msgId = manager.getMsgId();
  const std::string path = KRChatFiles::getImageStorePathWithMsgId(msgId);
  const std::string nailpath = KRChatFiles::getThumbImageStorePathWithMsgId(msgId);
  auto thumb = thumbnailImageFor(image, true);
  // The picked image keeps its pixel size here and is only compressed, unlike a camera picture,
  // which goes through cameraStoredImageFor first.
  chat_view_controller_pictures::writeFile(msgId, path, image->jpegData(kPictureJpegQuality));
  chat_view_controller_pictures::writeFile(msgId, nailpath, thumb ? thumb->jpegData(kPictureJpegQuality) : base::Data());
  std::optional<std::string> originalPath;
  // The original's bytes are stored as they came, without encoding them again. Without an original
  // the path stays unset, and the queue gets only the stored picture and the thumbnail.
  if (originalImageData) {
    originalPath = KRChatFiles::getOriginalImageStorePathWithMsgId(msgId);
    chat_view_controller_pictures::writeFile(msgId, *originalPath, *originalImageData);
  }
  sendFileWithThumbnail(peerId, path, nailpath, std::nullopt, msgId, kPictureFileType, kPictureSendTimeout,
                        originalPath, std::nullopt, nullptr);
}

ChatViewController::MsgPtr ChatViewController::sendFileWithThumbnail(
    const std::string& peer, const std::string& path, const std::string& nailpath,
    const std::optional<std::string>& extBody, uint64_t tag, int32_t filetype, double timeout,
    const std::optional<std::string>& orginalImagePath, const std::optional<std::string>& orginalImageUrl,
    base::Error* error) {
  auto& manager = KRMsgManager::shareInstance();
  auto& c = conversation();
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = KRMsgType::kPicture;
  // The tag must be the message id the files were written under, since later lookups of the
  // picture and thumbnail start from msgId.
  msg->msgId = tag;
  msg->peerUserId = peer;
  msg->peerName = c->peerName();
  msg->peerAvatar = c->peerAvatar();
  msg->createTime = manager.getCreateTime();
  msg->isSender = true;
  msg->msgStatus = KRMsgItemInfo::kStatusRead;
  msg->isGroupMsg = c->groupChat();
  // Both callers in this file pass no extBody, so their messages take the content the manager
  // builds for this conversation and id.
  msg->setExtContent(extBody ? *extBody : manager.extendMsgInfoFor(c, tag));
  if (orginalImageUrl && !orginalImageUrl->empty()) msg->setOrignalImageUrl(*orginalImageUrl);
  // In a group the file goes to the group's id, while peerUserId on the message still holds the
  // peer that was passed in.
  const std::string target = c->groupChat() ? c->groupId() : peer;
  manager.sendFileWithMsg(msg, c, target, path, nailpath, orginalImagePath, filetype, timeout,
                          static_cast<int32_t>(KRMsgManager::tagForMsgId(tag)));
  (void)error;  // the file queue reports its own failures on the message
  return msg;
}

std::optional<std::string> ChatViewController::getImagePathFromImageMsg(const MsgPtr& msg) const {
  return KRShareBySendMsgUtils::getImagePathFromImageMsg(msg);
}

// ---- The photo browser ----

void ChatViewController::openPhotoBrowserForMsg(const MsgPtr& msg) {
  if (!msg) return;
  // The list is rebuilt at each opening, and the index methods below all read it. A page number
  // therefore means the same message for the photo, the frame and the thumbnail.
  imageMsgs.clear();
  for (const auto& m : allMessages)
    if (m->msgType == KRMsgType::kPicture) imageMsgs.push_back(m);
  // The search compares pointers, not ids, so msg must be the very object held in allMessages. An
  // equal copy is not found and no browser opens.
  auto it = std::find(imageMsgs.begin(), imageMsgs.end(), msg);
  if (it == imageMsgs.end()) return;
  if (!photoBrowserSource_)
    photoBrowserSource_ = std::make_shared<chat_view_controller_pictures::ChatPhotoBrowserSource>(sharedAs<ChatViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(photoBrowserSource_);
  browser->setDisplayActionButton(false);
  // Pages count pictures only. With a text, picture A, a text and picture B in the chat, opening B
  // gives page 1, although B is the fourth message.
  browser->setInitialPageIndex(static_cast<int>(it - imageMsgs.begin()));
  if (auto nav = chatNavigationController()) nav->pushViewController(browser, false);
}

std::shared_ptr<VTPhoto> ChatViewController::photoBrowserPhotoAtIndex(int index) {
  if (index < 0 || index >= static_cast<int>(imageMsgs.size())) return nullptr;
  const auto& m = imageMsgs[size_t(index)];
  const nlohmann::json& body = m->msgDic();
  // An own message without a file id has nothing to download by, so it is shown from the file
  // written when it was sent.
  if (m->isSender && chat_view_controller_pictures::textAt(body, "fileid").empty())
    return VTPhoto::initWithFilePath(KRChatFiles::getImageStorePathWithMsgId(m->msgId));
  std::shared_ptr<VTPhoto> photo;
  if (auto path = getImagePathFromImageMsg(m)) {
    photo = VTPhoto::initWithFilePath(*path);
  } else {
    photo = std::make_shared<VTPhoto>();
    // The body travels with the photo as text. VTPhotoAsyncLoadImage later parses the file id,
    // length and piece size out of it, and needs nothing else from the message.
    photo->extContent = m->msgBody();
    if (!photoBrowserSource_)
      photoBrowserSource_ = std::make_shared<chat_view_controller_pictures::ChatPhotoBrowserSource>(sharedAs<ChatViewController>());
    // The cast gives access to the loader side of the source. It holds because both places here
    // that fill photoBrowserSource_ create this very type.
    photo->delegate = std::static_pointer_cast<chat_view_controller_pictures::ChatPhotoBrowserSource>(photoBrowserSource_);
  }
  if (!m->isSender) photo->originalPhotoUrl = m->originalImageUrl();
  return photo;
}

ui::Rect ChatViewController::goalFrameForIndex(int index) {
  // An empty rectangle is the answer whenever no bubble can be located: index out of range, no
  // table, message no longer in a row, or no cell.
  if (index < 0 || index >= static_cast<int>(imageMsgs.size()) || !tableView) return {};
  const int row = getMsgIndexFor(imageMsgs[size_t(index)]->msgId);
  if (row < 0) return {};
  const ui::IndexPath ip{0, row};
  auto visible = tableView->indexPathsForVisibleRows();
  // A table has cells only for rows on or near the screen, so a hidden row is scrolled in first.
  // The jump is not animated, because the frame is measured right after it.
  if (std::find(visible.begin(), visible.end(), ip) == visible.end())
    tableView->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
  // Layout is forced now so that the cell exists and has its final position. Otherwise the lookup
  // below could find no cell, or an old frame, after the scroll.
  tableView->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(tableView->cellForRowAtIndexPath(ip));
  if (!cell || !cell->bubbleBtn) return {};
  // The bubble's bounds are converted to the coordinates of the screen's view, so the result takes
  // the table's scroll position into account.
  ui::Rect frame = cell->bubbleBtn->convertRect(cell->bubbleBtn->bounds(), view().get());
  if (!KRCommonUtils::isUpperSDK()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
  return frame;
}

ui::ImagePtr ChatViewController::performImageForIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(imageMsgs.size())) return nullptr;
  // Reads the thumbnail file stored under the message's id. A file that is missing or cannot be
  // decoded into pixels gives null.
  auto image = ui::Image::fromFile(KRChatFiles::getThumbImageStorePathWithMsgId(imageMsgs[size_t(index)]->msgId));
  return image && image->hasPixels() ? image : nullptr;
}

void ChatViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
    const std::function<void(const std::optional<base::Error>&)>& completion) {
  browser.answerForwardSheet(buttonIndex, completion);
}

void ChatViewController::VTPhotoAsyncLoadImage(const VTPhoto& photo, std::function<void(double)> progress,
                                               std::function<void(const std::optional<std::string>&)> completion) {
  // Content that is absent or not valid JSON becomes null. The file id then reads as empty, and
  // the request ends below with an empty completion.
  const nlohmann::json ext = photo.extContent ? base::json::parse(*photo.extContent).value_or(nullptr) : nlohmann::json();
  const std::string fileId = chat_view_controller_pictures::textAt(ext, "fileid");
  auto engine = KorvaleEngine::shareInstancePtr();
  if (fileId.empty() || !engine) {
    if (completion) completion(std::nullopt);
    return;
  }
  const uint64_t length = chat_view_controller_pictures::unsignedAt(ext, "length");
  // The size decides how progress starts. For a length of 1000, a piece of 600 exceeds half and
  // reports 0 at once, while a piece of 400 waits for the slice reports.
  const uint64_t pieceSize = chat_view_controller_pictures::unsignedAt(ext, "pieceSize");
  // One tag links the progress block, the download request, the entry in requestTags and the block
  // for the final answer.
  const int32_t tag = engine->getConnectTag();
  // One request for the whole file: no slices to count.
  if ((pieceSize == 0 || double(pieceSize) > double(length) / 2) && progress) progress(0);
  // Registered before the download starts, so that early slice reports already find their block.
  engine->addFileProgressBlock(
      [progress](uint32_t index, uint32_t limit, const std::optional<base::Error>&) {
        // Slice 3 of 12 reports 0.25. A limit of 0 reports 0 and avoids the division.
        if (progress) progress(limit ? double(index) / double(limit) : 0);
      },
      tag);
  base::Error error;
  bool started = false;
  if (auto sdk = engine->ruZoduInstance()) {
    // A piece size of 0 means none was given, and the call without slices is used.
    started = pieceSize ? sdk->yondaGetFile(fileId, length, static_cast<uint32_t>(pieceSize), tag, 0,
                                            kPictureDownloadTimeout, &error)
                        : sdk->yondaGetFile(fileId, length, tag, kPictureDownloadTimeout, &error);
  }
  if (!started) PLX_LOG_WARN("picture download not started: {}", base::toString(error));
  requestTags.push_back(tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // The engine stores the block below, so a strong pointer to the engine inside it would form a
  // cycle and keep the engine alive.
  std::weak_ptr<KorvaleEngine> weakEngine = engine;
  engine->addOnAppServiceBlock(
      [weak, weakEngine, completion](int32_t tag, const std::optional<nlohmann::json>& reply,
                                     const std::optional<base::Error>& error) {
        auto engine = weakEngine.lock();
        // This runs before the check on the screen, so the progress block is removed even when the
        // chat has been closed meanwhile.
        if (engine) engine->removeFileProgressBlockForTag(tag);
        auto self = weak.lock();
        // With the screen gone the completion is not called, and there is no tag list left to
        // tidy.
        if (!self) return;
        std::erase(self->requestTags, tag);
        // A failed download names no file; the file id comes from the
        // service and must stay a plain name inside the SDK's folder.
        std::optional<std::string> path;
        const std::string fid = reply ? chat_view_controller_pictures::textAt(*reply, "fid") : std::string();
        if (!error && engine && !fid.empty()) path = base::file::appendPathComponent(engine->yondaInstanceDocPath(), fid);
        // The completion gets no path after an error, a reply without a file id, or when the
        // engine has gone, as the folder's path comes from the engine.
        if (completion) completion(path);
      },
      tag);
}

}  // namespace parlix
