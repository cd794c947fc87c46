#include "app/Forms.h"

#include <algorithm>

namespace callvane {

void Forms::add(Form& form) {
  if (!contains(form)) forms_.push_back(&form);
}

void Forms::remove(Form& form) {
  auto it = std::find(forms_.begin(), forms_.end(), &form);
  if (it == forms_.end()) return;
  forms_.erase(it);
  if (forms_.empty() && onLastClosed) onLastClosed();
}

bool Forms::contains(const Form& form) const {
  return std::find(forms_.begin(), forms_.end(), &form) != forms_.end();
}

void Forms::UnloadAllForms() {
  // Unloading one window may unload others (the main window closes its children),
  // so take the next one from the collection each time.
  std::vector<Form*> snapshot = forms_;
  for (Form* form : snapshot) {
    if (contains(*form)) form->Unload();
  }
}

}  // namespace callvane
