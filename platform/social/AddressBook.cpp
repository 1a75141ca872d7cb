#include "platform/social/AddressBook.h"

#include <algorithm>

namespace parlix::social {
namespace {

base::Date stamped(const base::Date& given) { return given.timeIntervalSince1970() != 0 ? given : base::Date::now(); }

}  // namespace

AddressBook& AddressBook::shared() {
  static AddressBook book;
  return book;
}

bool AddressBook::accessGranted() const {
  std::lock_guard lock(mutex_);
  return granted_;
}

void AddressBook::setAccessGranted(bool granted) {
  std::lock_guard lock(mutex_);
  granted_ = granted;
}

std::optional<std::vector<AddressBookPerson>> AddressBook::copyAllPeople() const {
  std::lock_guard lock(mutex_);
  if (!granted_) return std::nullopt;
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
  person.modificationDate = stamped(person.modificationDate);
  people_.push_back(std::move(person));
  return people_.back().recordId;
}

bool AddressBook::editPerson(AddressBookPerson person) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(people_.begin(), people_.end(),
                         [&](const AddressBookPerson& p) { return p.recordId == person.recordId; });
  if (it == people_.end()) return false;
  person.modificationDate = stamped(person.modificationDate);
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
  std::lock_guard lock(mutex_);
  granted_ = true;
  nextRecordId_ = 1;
  people_.clear();
}

}  // namespace parlix::social
