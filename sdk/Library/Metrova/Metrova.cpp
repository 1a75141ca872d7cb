/*
 * Turns recorded events and foreground sessions into form-encoded reports and posts them in order.
 * Recordings merge into EventQueue under its mutex; when enough entries are pending, on the timer
 * step or on suspend, Metrova drains them as JSON text and hands them to ConnectionQueue. That
 * class fixes the body at once, appends it to a deque and posts the front entry; an answer removes
 * it and starts the next, while a failure leaves it for a later tick(). Session and report state
 * has no lock of its own and relies on running on the client's work queue. A client from make()
 * must be given a key and host through start() before its reports can go out.
 */
#include "sdk/Library/Metrova/Metrova.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Url.h"
#include "platform/base/SharedInstance.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Helper/DeviceHelper.h"
#include "sdk/Core/Helper/YondaHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {

namespace metrova {

// Wall-clock time for timestamps only; session lengths use Clock::uptime(), which does not jump
// when the clock is set.
int64_t wholeSecondsNow() { return static_cast<int64_t>(std::floor(base::Clock::now())); }

// Device facts the application hands over.
struct DeviceFacts {
  // Guards every field below. The screen defaults stand until setScreen() is called: 320 x 568 at
  // scale 2 is reported as "640x1136".
  std::mutex mutex;
  double width = 320, height = 568, scale = 2;
  std::optional<std::string> carrier;
};

DeviceFacts& deviceFacts() {
  static DeviceFacts facts;
  return facts;
}

// %g drops trailing zeros, so 640.0 becomes "640". It keeps six significant digits, which means
// values from 1000000 up would switch to exponent form.
std::string formatG(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Only plain http(s) base URLs with a host; no credentials, query or fragment,
// so the report can only go to the host that was configured.
std::optional<std::string> reportUrl(const std::string& host) {
  auto url = base::Url::parse(host);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty() || !url->user.empty() ||
      !url->password.empty() || !url->query.empty() || !url->fragment.empty())
    return std::nullopt;
  std::string base = host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(ConnectionQueue::kReportPath);
}

std::mutex& hooksMutex() {
  static std::mutex m;
  return m;
}

// One set of hooks for the whole process, shared by every ConnectionQueue; hold hooksMutex() while
// reading or replacing it.
ConnectionQueue::BackgroundTaskHooks& hooks() {
  static ConnectionQueue::BackgroundTaskHooks h;
  return h;
}

}  // namespace metrova

// --- DeviceInfo -------------------------------------------------------------

std::string DeviceInfo::udid() {
  return CoreManager::sharedInstance().udid().value_or(std::string());
}

std::string DeviceInfo::device() {
  struct utsname names {};
  // The model from DeviceHelper is used only when uname() fails.
  if (::uname(&names) == 0) return names.machine;
  return DeviceHelper::deviceModel();
}

std::string DeviceInfo::osVersion() { return DeviceHelper::systemVersion(); }

std::optional<std::string> DeviceInfo::carrier() {
  std::lock_guard lock(metrova::deviceFacts().mutex);
  return metrova::deviceFacts().carrier;
}

std::string DeviceInfo::resolution() {
  // One lock covers width, height and scale, so the result can't mix values from two setScreen()
  // calls. A scale of zero or less counts as 1.
  std::lock_guard lock(metrova::deviceFacts().mutex);
  const auto& f = metrova::deviceFacts();
  double scale = f.scale > 0 ? f.scale : 1.0;
  return metrova::formatG(f.width * scale) + "x" + metrova::formatG(f.height * scale);
}

std::string DeviceInfo::locale() {
  // "en_US.UTF-8" -> "en_US"
  const char* lang = std::getenv("LANG");
  // getenv() returns null for an unset variable, and a std::string must not be built from null.
  std::string id = lang ? lang : "";
  // Without "." or "@" the search gives npos and the whole text is kept. "de_DE@euro" becomes
  // "de_DE", and "C.UTF-8" becomes "C", which then falls back to "en_US".
  id = id.substr(0, id.find_first_of(".@"));
  if (id.empty() || id == "C" || id == "POSIX") return "en_US";
  return id;
}

std::string DeviceInfo::appVersion() {
  std::string path = base::Sandbox::pathForResource("Info", "plist");
  // Tries the short version, then the bundle version, then the SDK's client version. An empty
  // value counts as missing at each step.
  if (!path.empty()) {
    if (auto plist = base::PropertyList::readFile(path)) {
      nlohmann::json info = plist->toJson();
      std::string shortVersion = base::json::stringForKey(info, "CFBundleShortVersionString");
      if (!shortVersion.empty()) return shortVersion;
      std::string version = base::json::stringForKey(info, "CFBundleVersion");
      if (!version.empty()) return version;
    }
  }
  return CoreManager::sharedInstance().clientVersion().value_or(std::string());
}

nlohmann::json DeviceInfo::metricsJson() {
  nlohmann::json m = nlohmann::json::object();
  m["_device"] = device();
  m["_os"] = std::string(kOsName);
  m["_os_version"] = osVersion();
  if (auto c = carrier(); c && !c->empty()) m["_carrier"] = *c;
  if (auto net = CoreManager::sharedInstance().netState()) m["_network"] = *net;
  m["_resolution"] = resolution();
  m["_locale"] = locale();
  m["_app_version"] = appVersion();
  return m;
}

std::string DeviceInfo::metrics() { return base::json::write(metricsJson()); }

void DeviceInfo::setScreen(double width, double height, double scale) {
  std::lock_guard lock(metrova::deviceFacts().mutex);
  metrova::deviceFacts().width = width;
  metrova::deviceFacts().height = height;
  metrova::deviceFacts().scale = scale;
}

void DeviceInfo::setCarrier(std::optional<std::string> carrier) {
  std::lock_guard lock(metrova::deviceFacts().mutex);
  metrova::deviceFacts().carrier = std::move(carrier);
}

// --- EventQueue ---------------------------------------------------------------

size_t EventQueue::count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<MetrovaEvent> EventQueue::pending() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::string EventQueue::events() {
  std::vector<MetrovaEvent> taken;
  {
    // Swapping under the lock hands each event to exactly one caller and keeps recording threads
    // from waiting while the JSON is built.
    std::lock_guard lock(mutex_);
    taken.swap(events_);
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : taken) {
    nlohmann::json item = nlohmann::json::object();
    item["key"] = e.key;
    // Segmentation that is not a JSON object is left out of the report, though record() stores it
    // and compares it.
    if (e.segmentation && e.segmentation->is_object()) {
      // The service takes segment values as text.
      nlohmann::json seg = nlohmann::json::object();
      for (const auto& [k, v] : e.segmentation->items()) seg[k] = base::json::description(v);
      item["segmentation"] = std::move(seg);
    }
    item["count"] = e.count;
    if (e.sum > 0) item["sum"] = e.sum;
    // Merging can leave a fraction, which is cut off here: 101.5 is sent as 101.
    item["timestamp"] = static_cast<int64_t>(e.timestamp);
    list.push_back(std::move(item));
  }
  // An empty list gives "[]", the text flushIfFull() tests for.
  return base::json::write(list);
}

void EventQueue::recordEvent(std::string_view key, int32_t count) { record(key, nullptr, count, 0); }

void EventQueue::recordEvent(std::string_view key, int32_t count, double sum) { record(key, nullptr, count, sum); }

void EventQueue::recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count) {
  record(key, &segmentation, count, 0);
}

void EventQueue::recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count, double sum) {
  record(key, &segmentation, count, sum);
}

// All public forms end here; a null segmentation marks the plain ones. The search is linear and
// stops at the first match, so the order of events_ decides which entry a plain recording joins.
void EventQueue::record(std::string_view key, const nlohmann::json* segmentation, int32_t count, double sum) {
  const double now = static_cast<double>(metrova::wholeSecondsNow());
  std::lock_guard lock(mutex_);
  for (auto& e : events_) {
    if (e.key != key) continue;
    // Only a segmented recording is checked. With {"a":"1"} pending at count 2, a plain recording
    // of 1 for the same key makes it 3 and the entry keeps its segmentation.
    if (segmentation && (!e.segmentation || *e.segmentation != *segmentation)) continue;
    e.count += count;
    e.sum += sum;
    // Each merge halves the weight of the earlier times: recordings at 100, 110 and 120 give 105,
    // then 112.5, not the overall mean of 110.
    e.timestamp = (e.timestamp + now) / 2;
    return;
  }
  MetrovaEvent e;
  e.key = std::string(key);
  if (segmentation) e.segmentation = *segmentation;
  e.count = count;
  e.sum = sum;
  e.timestamp = now;
  events_.push_back(std::move(e));
}

// --- ConnectionQueue ----------------------------------------------------------

void ConnectionQueue::setBackgroundTaskHooks(BackgroundTaskHooks h) {
  std::lock_guard lock(metrova::hooksMutex());
  metrova::hooks() = std::move(h);
}

ConnectionQueue::ConnectionQueue(std::shared_ptr<base::Queue> queue) : workQueue_(std::move(queue)) {}

// Completions hold only a weak pointer, so none can reach this object any more. The request is
// cancelled and the background task handed back here because finished() will not run to do it.
ConnectionQueue::~ConnectionQueue() {
  if (inFlight_ && requestId_) net::HttpClient::shared().cancel(requestId_);
  endBackgroundTask();
}

// The body is final once built: key, timestamp and uid are those of the moment the report was
// queued, even if an outage delays its sending.
std::string ConnectionQueue::makeBody(std::vector<std::pair<std::string, std::string>> params) const {
  base::QueryItems items;
  items.emplace_back("app_key", appKey_);
  items.emplace_back("device_id", DeviceInfo::udid());
  items.emplace_back("timestamp", std::to_string(metrova::wholeSecondsNow()));
  for (auto& p : params) items.push_back(std::move(p));
  if (auto uid = CoreManager::sharedInstance().userId(); uid && !uid->empty()) items.emplace_back("uid", *uid);
  return base::buildQuery(items);
}

// While an exchange is running, tick() returns at once and finished() picks the new report up
// later.
void ConnectionQueue::append(std::string body) {
  queue_.push_back(std::move(body));
  tick();
}

void ConnectionQueue::beginSession() {
  append(makeBody({{"sdk_version", std::string(kSdkVersion)},
                   {"begin_session", "1"},
                   {"metrics", DeviceInfo::metrics()}}));
}

// The duration is ignored; the call only gives a waiting report a chance to go out.
void ConnectionQueue::updateSessionWithDuration(int32_t) { tick(); }

void ConnectionQueue::endSessionWithDuration(int32_t seconds) {
  append(makeBody({{"end_session", "1"}, {"session_duration", std::to_string(seconds)}}));
}

void ConnectionQueue::recordEvents(const std::string& eventsText) { append(makeBody({{"events", eventsText}})); }

void ConnectionQueue::tick() {
  // This check is what keeps exchanges from overlapping; finished() depends on it when it removes
  // the front report.
  if (inFlight_ || queue_.empty()) return;
  auto url = metrova::reportUrl(appHost_);
  if (!url) {
    if (outage_ != Outage::HostUnusable) PLX_LOG_WARN("analytics host not usable, {} reports wait", queue_.size());
    outage_ = Outage::HostUnusable;
    return;
  }

  // Copied so that the hook is called without the mutex held; a hook that itself calls
  // setBackgroundTaskHooks() would otherwise deadlock.
  BackgroundTaskHooks h;
  {
    std::lock_guard lock(metrova::hooksMutex());
    h = metrova::hooks();
  }
  // At most one task is held at a time. finished() gives it back before the next tick(), so the
  // following report asks for its own.
  if (h.begin && bgTask_ == kInvalidBackgroundTask) {
    std::weak_ptr<ConnectionQueue> weak = weak_from_this();
    auto queue = workQueue_;
    // The handler holds the ConnectionQueue weakly, so an application that keeps it does not keep
    // this object alive.
    bgTask_ = h.begin([weak, queue] {
      // The task ran out: give it back, leave the exchange running.
      auto expire = [weak] {
        if (auto self = weak.lock()) self->endBackgroundTask();
      };
      // bgTask_ belongs to the work queue, and the expiry handler may be called from another
      // thread, so it hops there first.
      if (queue && !queue->isCurrent())
        queue->async(expire);
      else
        expire();
    });
  }

  // The report stays in the deque while it is being sent, so a failure needs no re-queuing.
  // Appending to a deque's end leaves this reference valid.
  const std::string& body = queue_.front();
  net::HttpRequest request = net::HttpRequest::post(*url, base::dataFromString(body),
                                                    "application/x-www-form-urlencoded");
  request.timeout = kRequestTimeout;
  request.followRedirects = false;
  request.logFailure = false;  // finished() says it once per outage

  // Set before send(), so that a completion finds the exchange marked as running however early it
  // arrives.
  inFlight_ = true;
  // The completion carries this number, and finished() ignores any that does not match the current
  // exchange.
  const uint64_t exchange = ++exchange_;
  nlohmann::json headerDict = nlohmann::json::object();
  for (const auto& [name, value] : request.headers.fields()) headerDict[name] = value;
  // Counted before send(), because the request is moved into that call.
  const auto bytes = static_cast<int64_t>(body.size() + YondaHelper::BytesForDictionary(headerDict));

  std::weak_ptr<ConnectionQueue> weak = weak_from_this();
  requestId_ = net::HttpClient::shared().send(
      std::move(request), workQueue_, [weak, exchange](net::HttpResponse, std::optional<base::Error> error) {
        // Only a transport error counts as not delivered. The response is not looked at, so an
        // error status still removes the report.
        if (auto self = weak.lock()) self->finished(exchange, !error.has_value());
      });
  // Counted per attempt: a report sent twice because the first try failed adds its bytes twice.
  AnalysisManager::sharedInstance().recordAnalysisDataBytes(bytes);
}

void ConnectionQueue::finished(uint64_t exchange, bool delivered) {
  // Drops a completion that arrives when nothing is in flight or that belongs to another exchange.
  if (!inFlight_ || exchange != exchange_) return;
  endBackgroundTask();
  inFlight_ = false;
  requestId_ = 0;
  if (!delivered) {
    // The report stays first and goes out again at the next kick.
    if (outage_ != Outage::NoAnswer)
      PLX_LOG_WARN("analytics host {} does not answer, {} reports wait", appHost_, queue_.size());
    outage_ = Outage::NoAnswer;
    // Returns without tick(), since an immediate retry against a silent host would loop. The next
    // append or timer step tries again.
    return;
  }
  if (outage_ == Outage::NoAnswer) PLX_LOG_INFO("analytics host {} answers again", appHost_);
  outage_ = Outage::None;
  // Whatever the status: the service has seen it.
  if (!queue_.empty()) queue_.pop_front();
  // Drains the backlog: each delivered report starts the next until the deque is empty or one
  // fails.
  tick();
}

// Called from finished(), the expiry handler and the destructor. Clearing the id makes whichever
// comes second do nothing, so a task is not ended twice.
void ConnectionQueue::endBackgroundTask() {
  if (bgTask_ == kInvalidBackgroundTask) return;
  std::function<void(BackgroundTaskIdentifier)> end;
  {
    std::lock_guard lock(metrova::hooksMutex());
    end = metrova::hooks().end;
  }
  if (end) end(bgTask_);
  bgTask_ = kInvalidBackgroundTask;
}

// --- Metrova ------------------------------------------------------------------

namespace metrova {

base::SharedInstance<Metrova>& sharedSlot() {
  static auto& instance = base::SharedInstance<Metrova>::forProcess();
  return instance;
}

}  // namespace metrova

// The reference does not own the client. Code that may run across purgeSharedInstance() should
// hold sharedInstancePtr() instead.
Metrova& Metrova::sharedInstance() { return *sharedInstancePtr(); }

std::shared_ptr<Metrova> Metrova::sharedInstancePtr() {
  return metrova::sharedSlot().get([] {
    auto client = make();
    client->start(CoreHelper::analysisKey(), CoreHelper::analysisHost());
    return client;
  });
}

void Metrova::purgeSharedInstance() { metrova::sharedSlot().reset(); }

std::shared_ptr<Metrova> Metrova::make(std::shared_ptr<base::Queue> queue) {
  if (!queue) queue = base::SerialQueue::make("com.parlix.metrova");
  // The constructor is private, which rules out make_shared. observe() has to wait until a
  // shared_ptr owns the object, because weak_from_this() is empty during construction.
  std::shared_ptr<Metrova> client(new Metrova(std::move(queue)));
  client->observe();
  return client;
}

// queue_ is declared before connectionQueue_ and so is initialized first; the parameter has
// already been moved from, hence the member is passed on. Both objects then work on the same
// queue.
Metrova::Metrova(std::shared_ptr<base::Queue> queue)
    : queue_(std::move(queue)), connectionQueue_(std::make_shared<ConnectionQueue>(queue_)) {}

Metrova::~Metrova() {
  auto& center = base::NotificationCenter::defaultCenter();
  for (uint64_t token : observations_) center.removeObserver(token);
  if (timer_) timer_->invalidate();
}

void Metrova::observe() {
  auto& center = base::NotificationCenter::defaultCenter();
  // Weak, so the notification center does not keep the client alive; the stored tokens let the
  // destructor unregister.
  std::weak_ptr<Metrova> weak = weak_from_this();
  observations_.push_back(center.addObserver(std::string(kMetrovaDidEnterBackgroundNotification), nullptr,
                                             [weak](const base::Notification&) {
                                               if (auto self = weak.lock()) self->didEnterBackgroundCallBack();
                                             }));
  observations_.push_back(center.addObserver(std::string(kMetrovaWillEnterForegroundNotification), nullptr,
                                             [weak](const base::Notification&) {
                                               if (auto self = weak.lock()) self->willEnterForegroundCallBack();
                                             }));
  observations_.push_back(center.addObserver(std::string(kMetrovaWillTerminateNotification), nullptr,
                                             [weak](const base::Notification&) {
                                               if (auto self = weak.lock()) self->willTerminateCallBack();
                                             }));
}

namespace metrova {

// Runs `fn` on the client's queue: inline when already there.
void onQueue(const std::shared_ptr<base::Queue>& queue, const std::weak_ptr<Metrova>& weak,
             std::function<void(Metrova&)> fn) {
  // Running inline means the work is done before the caller continues. The locked pointer keeps
  // the client alive while fn runs.
  if (queue->isCurrent()) {
    if (auto self = weak.lock()) fn(*self);
    return;
  }
  // Work still waiting when the client is destroyed is dropped, as only a weak pointer is queued.
  queue->async([weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

}  // namespace metrova

void Metrova::start(const std::string& key, const std::string& host) {
  metrova::onQueue(queue_, weak_from_this(), [key, host](Metrova& self) {
    // A repeated start() replaces the timer; without this two would fire.
    if (self.timer_) self.timer_->invalidate();
    std::weak_ptr<Metrova> weak = self.weak_from_this();
    self.timer_ = base::Timer::scheduled(self.queue_, kTimerInterval, true, [weak](base::Timer&) {
      if (auto s = weak.lock()) s->onTimer();
    });
    // Sets the baseline for accrue(). Left at 0, the first step would count the whole uptime as
    // session time.
    self.lastTime_ = base::Clock::uptime();
    self.unsentSessionLength_ = 0;
    // Key and host come before beginSession(), which writes the key into the body and tries to
    // send to the host at once.
    self.connectionQueue_->setAppKey(key);
    self.connectionQueue_->setAppHost(host);
    self.connectionQueue_->beginSession();
  });
}

// Stores the event on the calling thread; only a resulting report moves to the client's queue.
void Metrova::recordEvent(std::string_view key, int32_t count) {
  eventQueue_.recordEvent(key, count);
  flushIfFull();
}

void Metrova::recordEvent(std::string_view key, int32_t count, double sum) {
  eventQueue_.recordEvent(key, count, sum);
  flushIfFull();
}

void Metrova::recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count) {
  eventQueue_.recordEvent(key, segmentation, count);
  flushIfFull();
}

void Metrova::recordEvent(std::string_view key, const nlohmann::json& segmentation, int32_t count, double sum) {
  eventQueue_.recordEvent(key, segmentation, count, sum);
  flushIfFull();
}

void Metrova::flushIfFull() {
  // Counts distinct entries, not occurrences: one key recorded fifty times without segmentation is
  // a single entry.
  if (eventQueue_.count() < kFlushCount) return;
  // Taken here, on the recording thread, so that two threads crossing the
  // limit together can't report the same events twice.
  std::string text = eventQueue_.events();
  // Another thread may have drained the list between the count and this call, which leaves nothing
  // to report.
  if (text == "[]") return;
  metrova::onQueue(queue_, weak_from_this(), [text = std::move(text)](Metrova& self) {
    self.connectionQueue_->recordEvents(text);
  });
}

// Adds the time since the last step and moves the baseline, so no stretch counts twice: from 100
// to 160 adds 60 seconds.
void Metrova::accrue() {
  const double now = base::Clock::uptime();
  unsentSessionLength_ += now - lastTime_;
  lastTime_ = now;
}

void Metrova::onTimer() {
  if (isSuspended_) {
    // No session time in the background, but a report that failed earlier
    // still gets its next try.
    connectionQueue_->tick();
    return;
  }
  accrue();
  // Nothing is reported per minute, so the accrued seconds stay for the
  // session end; the step only gives a waiting report another chance.
  connectionQueue_->updateSessionWithDuration(static_cast<int32_t>(unsentSessionLength_));
  if (eventQueue_.count() > 0) connectionQueue_->recordEvents(eventQueue_.events());
}

void Metrova::suspend() {
  // A repeated background notification must not end the session twice.
  if (isSuspended_) return;
  isSuspended_ = true;
  // Events are queued ahead of the session end, so they reach the service before the report that
  // closes their session.
  if (eventQueue_.count() > 0) connectionQueue_->recordEvents(eventQueue_.events());
  accrue();
  const auto seconds = static_cast<int32_t>(unsentSessionLength_);
  connectionQueue_->endSessionWithDuration(seconds);
  // Keeps the fraction: of 75.6 seconds, 75 are reported and about 0.6 carries into the next
  // session.
  unsentSessionLength_ -= seconds;
}

void Metrova::resume() {
  if (!isSuspended_) return;
  // Moves the baseline past the background period; otherwise the next accrue() would count that
  // time as usage.
  lastTime_ = base::Clock::uptime();
  connectionQueue_->beginSession();
  isSuspended_ = false;
}

void Metrova::exit() {}

// Notifications may arrive on another thread, so this and the callbacks below reach the session
// state only through onQueue().
void Metrova::didEnterBackgroundCallBack() {
  metrova::onQueue(queue_, weak_from_this(), [](Metrova& self) { self.suspend(); });
}

void Metrova::willEnterForegroundCallBack() {
  metrova::onQueue(queue_, weak_from_this(), [](Metrova& self) { self.resume(); });
}

void Metrova::willTerminateCallBack() {
  metrova::onQueue(queue_, weak_from_this(), [](Metrova& self) { self.exit(); });
}

}  // namespace parlix
