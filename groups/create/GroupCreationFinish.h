#pragma once
// What every creating step does once the service made the group: the group
// joins the joined groups, and the root stack loses the wizard's screens and
// gains the new group's page (with its cover sheet) or, inside a union, the
// union's creation-done page.

#include <initializer_list>
#include <memory>
#include <string_view>

namespace parlix::ui {
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

// Adds `group` to the joined groups and asks for its full record.
void joinCreatedGroup(const std::shared_ptr<KRGroupInfo>& group);

// joinCreatedGroup, then the stack of `root` without every screen whose
// class is one of `wizardScreens`, plus the next screen.
void finishGroupCreation(const std::shared_ptr<ui::NavigationController>& root,
                         const std::shared_ptr<KRGroupInfo>& group, bool insideUnion,
                         std::initializer_list<std::string_view> wizardScreens);

}  // namespace parlix
