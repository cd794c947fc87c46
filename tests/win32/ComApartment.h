#pragma once

namespace callvane::test {

// The calling thread in a single-threaded COM apartment for the object's lifetime, as the
// program's UI thread is (MSXML needs it).
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool entered_ = false;
};

}  // namespace callvane::test
