#pragma once

#include <functional>
#include <string>
#include <vector>

namespace callvane {

// A loaded window of the program.
class Form {
 public:
  virtual ~Form() = default;
  virtual std::string formName() const = 0;
  // Closes (unloads) the window: its unload handlers run and it leaves the collection.
  virtual void Unload() = 0;
};

// The program's collection of loaded windows, in load order. When the last one leaves,
// onLastClosed runs (the process ends).
class Forms {
 public:
  void add(Form& form);
  void remove(Form& form);
  bool contains(const Form& form) const;
  std::size_t count() const { return forms_.size(); }

  // Unloads every loaded window, one after another in the collection's order.
  void UnloadAllForms();

  std::function<void()> onLastClosed;

 private:
  std::vector<Form*> forms_;
};

}  // namespace callvane
