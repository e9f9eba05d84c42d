// Tells the program that it has to end now, without asking the user: the desktop session ends, or
// the process got SIGTERM or SIGHUP; and that the session asks whether it may end, which another
// program may still refuse. The signals arrive through a pipe that the handler writes to, so the
// program reacts on its own thread, between two events.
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
  // The session manager asks to save (commitDataRequest) before a log-off that may still be
  // cancelled: no reason to end.
  void sessionEndAsked();

 protected:
  // The session manager's word that the session ends, which Qt gives the application as a Quit
  // event, is an end request too.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DrainPipe();

  int read_fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kestrow::qt
