/*
 * Maps the expense and goal codes of an invitation to a picture name or a label text, and joins
 * its address and region, with plain lookups that keep no state. A code outside the known ones
 * gives an empty string or nullopt, and the caller decides what to show then.
 */
#include "meals/RubMealTexts.h"

#include "Engine/Model/KRRubMealInfo.h"

namespace parlix::rub_meal_texts {

std::string expensePicture(int expense, bool over) {
  switch (expense) {
    case KRRubMealInfo::kExpenseHost: return over ? "s_n_rubmeal_expense_0_d.png" : "s_n_rubmeal_expense_0.png";
    case KRRubMealInfo::kExpenseShare: return over ? "s_n_rubmeal_expense_1_d.png" : "s_n_rubmeal_expense_1.png";
    case KRRubMealInfo::kExpenseGuest: return over ? "s_n_rubmeal_expense_2_d.png" : "s_n_rubmeal_expense_2.png";
    default: return {};
  }
}

std::optional<std::string> goalText(int goal) {
  switch (goal) {
    case KRRubMealInfo::kGoalMen: return std::string(kWantMen);
    case KRRubMealInfo::kGoalWomen: return std::string(kWantWomen);
    case KRRubMealInfo::kGoalEither: return std::string(kWantEither);
    default: return std::nullopt;
  }
}

std::string placeText(const std::string& address, const std::optional<std::string>& region) {
  // An empty region counts as a missing one, so the address gets no trailing space.
  if (region && !region->empty()) return address + " " + *region;
  return address;
}

}  // namespace parlix::rub_meal_texts
