/*
 * Picks the visible modal form with the highest modalOrder, else the main window registered first.
 */
#include "platform/forms/key_router.h"

namespace vyr4::forms {

Form& KeyRouter::target() const {
  Form* best = forms_.front();
  std::uint64_t bestOrder = 0;
  for (Form* form : forms_) {
    if (form->modal() && form->visible() && form->modalOrder() > bestOrder) {
      best = form;
      bestOrder = form->modalOrder();
    }
  }
  return *best;
}

}  // namespace vyr4::forms
