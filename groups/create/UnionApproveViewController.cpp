/*
 * Builds the page shown once a group has been made: a mark, two fixed texts, the group's name and
 * one green button. loadView creates the views and viewDidLoad then fills in the name, so the
 * group has to be set before the view loads. A tap on the button runs through nextAction to
 * pushGroupViewController, which hands the root stack, the group and the list of creation screens
 * to showCreatedGroup.
 */
#include "groups/create/UnionApproveViewController.h"

#include "Engine/Model/KRGroupInfo.h"
#include "groups/create/GreenActionButton.h"
#include "groups/create/GroupCreationFinish.h"
#include "groups/create/SetGroupNameVc.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace union_approve_view_controller {
// Every vertical position in loadView is counted from this offset, so the mark at kTop + 40 starts
// at 104.
constexpr double kTop = 64;
// Every creation screen, this page among them.
constexpr std::initializer_list<std::string_view> kWizardScreens = {
    "SetGroupNameVc", "SetGroupDescripVc", "UnionApproveViewController", "SetGroupCoverVc",
    "LocationSelectViewController"};

std::shared_ptr<ui::Label> centredLabel(const ui::Rect& frame, double size, const ui::Color& colour) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::systemFont(size));
  label->setTextColor(colour);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setNumberOfLines(2);
  return label;
}
}  // namespace union_approve_view_controller

// Falls back to the stack this page sits in when there is no application root; the result is null
// only when both are missing.
std::shared_ptr<ui::NavigationController> UnionApproveViewController::rootNavigationController() const {
  auto root = SetGroupNameVc::appRootNavigationController();
  return root ? root : navigationController();
}

void UnionApproveViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void UnionApproveViewController::loadView() {
  KRSuperViewController::loadView();
  auto root = view();
  const double width = root->bounds().width();
  root->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  auto mark = std::make_shared<ui::ImageView>(ui::Rect((width - 72) / 2, union_approve_view_controller::kTop + 40, 72, 72));
  mark->setImage(ui::Image::named(kDonePicture));
  root->addSubview(mark);
  auto done = union_approve_view_controller::centredLabel(ui::Rect(15, union_approve_view_controller::kTop + 128, width - 30, 26), 18, ui::Color::rgb255(51, 51, 51));
  done->setText(std::string(kDoneText));
  root->addSubview(done);
  nameLabel = union_approve_view_controller::centredLabel(ui::Rect(15, union_approve_view_controller::kTop + 158, width - 30, 24), 15, ui::Color::darkGray());
  root->addSubview(nameLabel);
  auto note = union_approve_view_controller::centredLabel(ui::Rect(25, union_approve_view_controller::kTop + 188, width - 50, 40), 13, ui::Color::rgb255(142, 142, 147));
  note->setText(std::string(kUnionText));
  root->addSubview(note);
  // The page holds the button and the button holds this handler, so a strong pointer here would
  // form a cycle and keep the page alive for good.
  std::weak_ptr<UnionApproveViewController> weak = sharedAs<UnionApproveViewController>();
  nextButton = makeGreenActionButton(ui::Rect(15, union_approve_view_controller::kTop + 250, width - 30, 44), kNextTitle, [weak] {
    if (auto self = weak.lock()) self->nextAction(nullptr);
  });
  root->addSubview(nextButton);
}

void UnionApproveViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  paintGreenActionButton(*nextButton);
  // The label comes from loadView and is filled once, here. A missing group and a group without a
  // name both give an empty line.
  nameLabel->setText(groupInfo ? groupInfo->name().value_or("") : std::string());
}

void UnionApproveViewController::nextAction(ui::Control*) { pushGroupViewController(); }

void UnionApproveViewController::pushGroupViewController() {
  showCreatedGroup(rootNavigationController(), groupInfo, false, union_approve_view_controller::kWizardScreens);
}

}  // namespace parlix
