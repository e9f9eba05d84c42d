// A sink that keeps what it is given as text, refusing more once past an optional limit.
#pragma once

#include <string>

#include "platform/FileSystem.h"

namespace kestrow::test {

class StringSink final : public platform::ByteSink {
 public:
  explicit StringSink(std::size_t limit = std::string::npos) : limit_(limit) {}
  bool Write(const unsigned char* bytes, std::size_t count) override {
    text.append(reinterpret_cast<const char*>(bytes), count);
    return text.size() <= limit_;
  }
  std::string text;

 private:
  std::size_t limit_;
};

}  // namespace kestrow::test
