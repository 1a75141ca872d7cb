#pragma once
// The engine with every family of API operations: callers write
// `KorvaleEngine::shareInstance().someOperation(...)`. Each family is a base
// declared in its own header under Engine/Api; the rest of the engine (tags,
// blocks, listeners, account, configuration, callbacks) is KorvaleEngineCore,
// whose header is enough for callers that use no operation.

#include <memory>

#include "Engine/Api/KorvaleEngineAccountApi.h"
#include "Engine/Api/KorvaleEngineFeedApi.h"
#include "Engine/Api/KorvaleEngineGiftApi.h"
#include "Engine/Api/KorvaleEngineGroupApi.h"
#include "Engine/Api/KorvaleEngineGroupMemberApi.h"
#include "Engine/Api/KorvaleEngineMessageApi.h"
#include "Engine/Api/KorvaleEngineMiscApi.h"
#include "Engine/Api/KorvaleEngineNearbyApi.h"
#include "Engine/Api/KorvaleEngineOpenApi.h"
#include "Engine/Api/KorvaleEngineServiceApi.h"
#include "Engine/Api/KorvaleEngineUserApi.h"
#include "Engine/KorvaleEngineCore.h"

namespace parlix {

// Every family of API operations is a base, so the operations are members
// of the engine.
class KorvaleEngine final : public KorvaleEngineCore,
                            public KorvaleEngineAccountApi,
                            public KorvaleEngineUserApi,
                            public KorvaleEngineGroupApi,
                            public KorvaleEngineGroupMemberApi,
                            public KorvaleEngineFeedApi,
                            public KorvaleEngineOpenApi,
                            public KorvaleEngineMiscApi,
                            public KorvaleEngineMessageApi,
                            public KorvaleEngineGiftApi,
                            public KorvaleEngineServiceApi,
                            public KorvaleEngineNearbyApi {
 public:
  // ---- Instance ----
  static KorvaleEngine& shareInstance();
  static std::shared_ptr<KorvaleEngine> shareInstancePtr();
  // Discards the shared engine.
  static void purgeSharedInstance();
  // Installs an engine built with make() as the shared one; the shared engine
  // is also the one the records read (Model/EngineAccess.h).
  static void setSharedInstanceForTesting(std::shared_ptr<KorvaleEngine> engine);
  // A new engine, initialised (init runs).
  static std::shared_ptr<KorvaleEngine> make();
  static std::shared_ptr<KorvaleEngine> make(Options options);

  void refreshUserInfo() override;

  // This engine as a shared pointer of its full type.
  std::shared_ptr<KorvaleEngine> sharedEngine() {
    return std::static_pointer_cast<KorvaleEngine>(shared_from_this());
  }

 private:
  explicit KorvaleEngine(Options options) : KorvaleEngineCore(std::move(options)) {}
};

}  // namespace parlix
