#include "profile/KRProfileSetup.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "profile/PersonalProfileViewController.h"

namespace parlix {

void installProfileScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kProfile,
                                     [](const KRScreenFactories::ProfileArgs& p) -> ui::ViewControllerPtr {
                                       auto screen = PersonalProfileViewController::getProfileInstanceBy(
                                           p.uid.value_or(p.userInfo && p.userInfo->uid ? *p.userInfo->uid : ""),
                                           p.userInfo, p.chatDelegate);
                                       auto page = std::dynamic_pointer_cast<PersonalProfileViewController>(screen);
                                       if (!page) return screen;
                                       if (p.userInfo) page->setUserInfo(p.userInfo);
                                       page->setSourceType(p.sourceType);
                                       page->setBforceVerify(p.bforceVerify);
                                       if (p.sourceComing) page->setSourceComing(*p.sourceComing);
                                       page->setDelagte(p.delegate);
                                       return page;
                                     });
}

}  // namespace parlix
