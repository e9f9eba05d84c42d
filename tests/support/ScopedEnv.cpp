// Setting and restoring one environment variable.
#include "tests/support/ScopedEnv.h"

#include <cstdlib>
#include <ctime>

namespace kestrow::test {

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  // The old value is copied into previous_ before setenv, which may replace the text getenv
  // pointed to; with no old value the destructor unsets the name instead.
  if (const char* previous = std::getenv(name.c_str())) previous_ = previous;
  setenv(name.c_str(), value.c_str(), 1);
  tzset();
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
  tzset();
}

}  // namespace kestrow::test
