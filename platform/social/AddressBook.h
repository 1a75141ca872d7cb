#pragma once
// The device's address book, as a scriptable stand-in: persons with a record
// id, first and last name, any number of phone numbers and the date of their
// last change. Access is granted or denied as the user would decide: before
// the first decision the status is "not determined", and a request for access
// is answered on another thread (as the system answers it). Tests add, edit
// and remove persons, switch access and script the answer to a request.
//
// The book is read from background queues, so every operation is guarded.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Date.h"

namespace parlix::social {

struct AddressBookPerson {
  int32_t recordId = 0;  // 0 on a person not yet added
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::vector<std::string> phoneNumbers;  // as entered, in order
  base::Date modificationDate;
  base::Data imageData;  // the person's picture as stored; empty without one
};

enum class AddressBookAuthorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class AddressBook {
 public:
  // The process's address book.
  static AddressBook& shared();

  AddressBook() = default;
  ~AddressBook();
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;

  // Authorized exactly when access is granted.
  bool accessGranted() const;
  void setAccessGranted(bool granted);
  AddressBookAuthorization authorizationStatus() const;
  void setAuthorizationStatus(AddressBookAuthorization status);

  // What the person answers the next request while not determined (yes by default).
  void setRequestAnswer(bool grant);
  // Asks for access. Not determined: the person is asked and the status
  // becomes the answer; otherwise the present decision is the answer. Either
  // way `completion` runs on another thread, never the caller's.
  void requestAccess(std::function<void(bool granted)> completion);
  // How many requests asked the person.
  int requestsAsked() const;
  // Waits for the threads of the answers given so far.
  void waitForAnswersForTesting();
  // Opens the book for reading: fails unless access is granted.
  bool open() const { return accessGranted(); }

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
  AddressBookAuthorization status_ = AddressBookAuthorization::Authorized;
  bool requestAnswer_ = true;
  int requestsAsked_ = 0;
  std::mutex threadsMutex_;
  std::vector<std::thread> answers_;
  int32_t nextRecordId_ = 1;
  std::vector<AddressBookPerson> people_;
};

}  // namespace parlix::social
