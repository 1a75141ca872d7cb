#pragma once
// The device's address book, as a scriptable stand-in: persons with a record
// id, first and last name, any number of phone numbers and the date of their
// last change. Access is granted or denied as the user would decide; tests
// add, edit and remove persons and switch access.
//
// The book is read from background queues, so every operation is guarded.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Date.h"

namespace parlix::social {

struct AddressBookPerson {
  int32_t recordId = 0;  // 0 on a person not yet added
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::vector<std::string> phoneNumbers;  // as entered, in order
  base::Date modificationDate;
};

class AddressBook {
 public:
  // The process's address book.
  static AddressBook& shared();

  AddressBook() = default;
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;

  bool accessGranted() const;
  void setAccessGranted(bool granted);

  // Every person in record-id order; nothing while access is denied.
  std::optional<std::vector<AddressBookPerson>> copyAllPeople() const;
  std::optional<AddressBookPerson> person(int32_t recordId) const;

  // Adds the person with the next record id, changed now unless the person
  // carries a modification date (a date other than 0). The new record id.
  int32_t addPerson(AddressBookPerson person);
  // Replaces the person with the same record id and stamps it changed now
  // (or at its own non-zero date). False when there is none.
  bool editPerson(AddressBookPerson person);
  bool removePerson(int32_t recordId);
  // Empties the book, grants access and restarts the record ids.
  void resetForTesting();

 private:
  mutable std::mutex mutex_;
  bool granted_ = true;
  int32_t nextRecordId_ = 1;
  std::vector<AddressBookPerson> people_;
};

}  // namespace parlix::social
