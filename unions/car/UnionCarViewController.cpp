/*
 * Opens the screen that belongs to a tapped menu row and passes it the union's record. The case
 * numbers follow the order of rowTexts(), so reordering the rows means changing both. The feed
 * screen comes from the screen factories, the other two are made here.
 */
#include "unions/car/UnionCarViewController.h"

#include "Utils/Common/KRScreenFactories.h"
#include "unions/car/UnionNewChatMsgViewController.h"
#include "unions/car/UnionWisperViewController.h"

namespace parlix {

std::shared_ptr<UnionCarViewController> UnionCarViewController::make() {
  return std::shared_ptr<UnionCarViewController>(new UnionCarViewController());
}

void UnionCarViewController::rowTapped(int row) {
  switch (row) {
    case 0: {
      KRScreenFactories::GroupArgs args;
      args.groupInfo = unionGroupInfo;
      push(KRScreenFactories::make(KRScreenFactories::kUnionNewDynamic, args));
      break;
    }
    case 1: {
      auto screen = UnionNewChatMsgViewController::make();
      screen->setUnionGroupInfo(unionGroupInfo);
      push(screen);
      break;
    }
    case 2: {
      auto screen = UnionWisperViewController::make();
      screen->setUnionGroupInfo(unionGroupInfo);
      push(screen);
      break;
    }
    // An unknown row opens nothing.
    default: break;
  }
}

}  // namespace parlix
