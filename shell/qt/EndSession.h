// Tells the program that it has to end now, without asking the user: the desktop session is
// ending, or the process got SIGTERM or SIGHUP. The signals arrive through a pipe that the handler
// writes to, so the program reacts on its own thread, between two events.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrow::qt {

class TEndSessionWatch : public QObject {
  Q_OBJECT

 public:
  // Takes over SIGTERM and SIGHUP for the life of the object; one object at a time. Requests are
  // held back until Deliver(), so one that comes while the program is still starting, before
  // anybody listens, is not lost.
  explicit TEndSessionWatch(QObject* parent = nullptr);
  ~TEndSessionWatch() override;

  // Passes requests on from now, a held-back one first.
  void Deliver();

 signals:
  void endSessionRequested();

 private:
  void DrainPipe();

  int read_fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kestrow::qt
