// SIGTERM, SIGHUP and the end of the desktop session turned into one Qt signal, and the session's
// question before its end into another.
#include "shell/qt/EndSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace kestrow::qt {

namespace {

constexpr std::array kWatchedSignals = {SIGTERM, SIGHUP};

// The write end of the pipe, for the signal handler: the one thing it may touch.
volatile std::sig_atomic_t g_write_fd = -1;

extern "C" void OnEndSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(g_write_fd, &byte, 1);
  errno = savedErrno;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kWatchedSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

TEndSessionWatch::TEndSessionWatch(QObject* parent) : QObject(parent) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  read_fd_ = fds[0];
  g_write_fd = fds[1];
  notifier_ = new QSocketNotifier(read_fd_, QSocketNotifier::Read, this);
  // A signal that comes before Deliver() waits in the pipe.
  notifier_->setEnabled(false);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    DrainPipe();
    emit endSessionRequested();
  });
  SetHandler(&OnEndSignal);
}

void TEndSessionWatch::Deliver() {
  notifier_->setEnabled(true);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  connect(app, &QGuiApplication::commitDataRequest, this, &TEndSessionWatch::sessionEndAsked,
          Qt::UniqueConnection);
  app->removeEventFilter(this);
  app->installEventFilter(this);
}

bool TEndSessionWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
    emit endSessionRequested();
  return QObject::eventFilter(watched, event);
}

TEndSessionWatch::~TEndSessionWatch() {
  SetHandler(SIG_DFL);
  delete notifier_;
  close(g_write_fd);
  g_write_fd = -1;
  close(read_fd_);
}

void TEndSessionWatch::DrainPipe() {
  char buffer[64];
  while (read(read_fd_, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace kestrow::qt
