// An environment variable set for the life of one object and put back afterwards; the time zone is
// re-read both times, so TZ can be changed for a single case.
#pragma once

#include <optional>
#include <string>

namespace kestrow::test {

class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace kestrow::test
