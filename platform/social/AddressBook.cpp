/*
 * Keeps a list of persons in memory together with an access status that tests can script. One
 * mutex guards the persons, the status and the counters, so each operation sees a consistent
 * state. Access requests run on threads of their own, which are kept in a list under a second
 * mutex so that they can be joined before the book is reset or destroyed.
 */
#include "platform/social/AddressBook.h"

#include <algorithm>

namespace parlix::social {
namespace address_book {

// A time of 0 stands for "no date given": 0 becomes the present time, while 5 stays 5.
base::Date stamped(const base::Date& given) { return given.timeIntervalSince1970() != 0 ? given : base::Date::now(); }

}  // namespace address_book

AddressBook& AddressBook::shared() {
  static AddressBook book;
  return book;
}

// The answer threads use this object, so they are waited for before its members go away.
AddressBook::~AddressBook() { waitForAnswersForTesting(); }

bool AddressBook::accessGranted() const {
  std::lock_guard lock(mutex_);
  return status_ == AddressBookAuthorization::Authorized;
}

void AddressBook::setAccessGranted(bool granted) {
  // Refusing sets Denied, not NotDetermined, so a later requestAccess() does not ask again.
  setAuthorizationStatus(granted ? AddressBookAuthorization::Authorized : AddressBookAuthorization::Denied);
}

AddressBookAuthorization AddressBook::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void AddressBook::setAuthorizationStatus(AddressBookAuthorization status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void AddressBook::setRequestAnswer(bool grant) {
  std::lock_guard lock(mutex_);
  requestAnswer_ = grant;
}

int AddressBook::requestsAsked() const {
  std::lock_guard lock(mutex_);
  return requestsAsked_;
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion) {
  std::thread answer([this, completion = std::move(completion)] {
    bool granted = false;
    {
      std::lock_guard lock(mutex_);
      // The check and the change share one lock, so of two simultaneous requests only the first
      // asks and the second gets its decision.
      if (status_ == AddressBookAuthorization::NotDetermined) {
        ++requestsAsked_;
        status_ = requestAnswer_ ? AddressBookAuthorization::Authorized : AddressBookAuthorization::Denied;
      }
      granted = status_ == AddressBookAuthorization::Authorized;
    }
    // Called with mutex_ released, so the completion can use the book.
    if (completion) completion(granted);
  });
  std::lock_guard lock(threadsMutex_);
  answers_.push_back(std::move(answer));
}

void AddressBook::waitForAnswersForTesting() {
  std::vector<std::thread> answers;
  {
    std::lock_guard lock(threadsMutex_);
    // The list is taken out and joined without threadsMutex_, because a completion that calls
    // requestAccess() needs that lock to finish. Threads added after the swap are not waited for.
    answers.swap(answers_);
  }
  // A thread cannot join itself, so when a completion calls this, its own thread is detached.
  // Destroying it while joinable would end the process.
  for (auto& t : answers)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
}

std::optional<std::vector<AddressBookPerson>> AddressBook::copyAllPeople() const {
  std::lock_guard lock(mutex_);
  if (status_ != AddressBookAuthorization::Authorized) return std::nullopt;
  // Ids grow with each push_back and edits replace in place, so the list is already in record-id
  // order.
  return people_;
}

std::optional<AddressBookPerson> AddressBook::person(int32_t recordId) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : people_)
    if (p.recordId == recordId) return p;
  return std::nullopt;
}

int32_t AddressBook::addPerson(AddressBookPerson person) {
  std::lock_guard lock(mutex_);
  person.recordId = nextRecordId_++;
  person.modificationDate = address_book::stamped(person.modificationDate);
  people_.push_back(std::move(person));
  return people_.back().recordId;
}

bool AddressBook::editPerson(AddressBookPerson person) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(people_.begin(), people_.end(),
                         [&](const AddressBookPerson& p) { return p.recordId == person.recordId; });
  if (it == people_.end()) return false;
  // A copy read from the book carries its old non-zero date, which is kept. Clear the date to have
  // the edit stamped with the present time.
  person.modificationDate = address_book::stamped(person.modificationDate);
  *it = std::move(person);
  return true;
}

bool AddressBook::removePerson(int32_t recordId) {
  std::lock_guard lock(mutex_);
  auto it = std::remove_if(people_.begin(), people_.end(),
                           [&](const AddressBookPerson& p) { return p.recordId == recordId; });
  bool removed = it != people_.end();
  people_.erase(it, people_.end());
  return removed;
}

void AddressBook::resetForTesting() {
  // Comes before the lock: answer threads need mutex_ to finish, and one still running could
  // change the status after the reset.
  waitForAnswersForTesting();
  std::lock_guard lock(mutex_);
  status_ = AddressBookAuthorization::Authorized;
  requestAnswer_ = true;
  requestsAsked_ = 0;
  nextRecordId_ = 1;
  people_.clear();
}

}  // namespace parlix::social
