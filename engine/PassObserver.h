// What a pass tells the desktop shell: the copying picture, the picture timer and the summaries.
#pragma once

#include <string>

namespace kestrow::engine {

class PassObserver {
 public:
  virtual ~PassObserver() = default;
  // The listing found at least one entry: show the copying picture before the entries are examined.
  virtual void ShowCopyingPicture() = 0;
  // The listing that found entries is closed: start the timer that brings the idle picture back.
  virtual void EnableAccessTimer() = 0;
  // The end of every pass: the status line and the tray hint, UTF-8.
  virtual void ShowSummaries(const std::string& statusLine, const std::string& trayHint) = 0;
};

}  // namespace kestrow::engine
