// The shared engine: its slot, making it, and the records' view of it; the
// one operation of the core that needs an API family.
#include "Engine/KorvaleEngine.h"

#include <mutex>

#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Json.h"
#include "platform/base/SharedInstance.h"

namespace parlix {
namespace korvale_engine {

base::SharedInstance<KorvaleEngine>& sharedSlot() {
  static auto& slot = base::SharedInstance<KorvaleEngine>::forProcess();
  return slot;
}

// Only one shared engine is ever made: making one sets up the shared SDK.
std::mutex& makeSharedMutex() {
  static std::mutex m;
  return m;
}

// The records' view of an engine; it does not keep the engine alive.
class EngineRecordAccess : public record::EngineAccess {
 public:
  explicit EngineRecordAccess(std::weak_ptr<KorvaleEngine> engine) : engine_(std::move(engine)) {}
  std::string baseUrl() const override {
    auto engine = engine_.lock();
    return engine ? engine->baseUrl() : std::string();
  }
  std::string uid() const override {
    auto engine = engine_.lock();
    return engine ? engine->uid() : std::string();
  }
  nlohmann::json globalConfig() const override {
    auto engine = engine_.lock();
    return engine ? engine->globalDefaultConfig() : nlohmann::json::object();
  }
  int32_t userLevel() const override {
    auto engine = engine_.lock();
    auto user = engine ? engine->userInfo() : nullptr;
    return user && user->level ? static_cast<int32_t>(base::json::toInt(nlohmann::json(*user->level))) : 0;
  }

 private:
  std::weak_ptr<KorvaleEngine> engine_;
};

}  // namespace korvale_engine

// ---- Instance ----------------------------------------------------------------

KorvaleEngine& KorvaleEngine::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KorvaleEngine> KorvaleEngine::shareInstancePtr() {
  if (auto engine = korvale_engine::sharedSlot().peek()) return engine;
  std::lock_guard lock(korvale_engine::makeSharedMutex());
  bool created = false;
  auto engine = korvale_engine::sharedSlot().get([] { return make(); }, &created);
  if (created) record::installEngineAccess(engine->recordAccess_);
  return engine;
}

void KorvaleEngine::purgeSharedInstance() {
  // Destroyed here, outside the slot's lock.
  std::shared_ptr<KorvaleEngine> old = korvale_engine::sharedSlot().reset();
  if (old) record::uninstallEngineAccess(old->recordAccess_.get());
}

void KorvaleEngine::setSharedInstanceForTesting(std::shared_ptr<KorvaleEngine> engine) {
  const KorvaleEngine* fresh = engine.get();
  if (engine) {
    record::installEngineAccess(engine->recordAccess_);
  }
  std::shared_ptr<KorvaleEngine> old = korvale_engine::sharedSlot().set(std::move(engine));
  // The same engine set again keeps the access it just installed.
  if (old && old.get() != fresh) record::uninstallEngineAccess(old->recordAccess_.get());
}

std::shared_ptr<KorvaleEngine> KorvaleEngine::make() { return make(Options()); }

std::shared_ptr<KorvaleEngine> KorvaleEngine::make(Options options) {
  std::shared_ptr<KorvaleEngine> engine(new KorvaleEngine(std::move(options)));
  engine->recordAccess_ = std::make_shared<korvale_engine::EngineRecordAccess>(engine);
  engine->init();
  return engine;
}

void KorvaleEngine::refreshUserInfo() {
  if (uid().empty()) return;
  int32_t tag = getConnectTag();
  std::weak_ptr<KorvaleEngine> weak = sharedEngine();
  addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || getErrorMsgWithReponseDic(reply)) return;
        auto user = self->userInfo() ? self->userInfo() : std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(base::json::dictForKey(*reply, "result"));
        self->setUserInfo(user);
      },
      tag);
  getUserInfoWithUid(uid(), tag, nullptr);
}

}  // namespace parlix
