#pragma once
#include <stdexcept>
#include <string>

namespace setupkit {

// Outside bytes that do not hold what their format promises: a truncated or damaged package,
// archive or log. The message names what is wrong.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace setupkit
