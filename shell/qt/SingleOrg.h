// The single-instance guard: one running copy per user. The first copy claims a per-user lock and
// listens for a second copy's request to come forward; a second copy sends that request and ends.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace kestrow::qt {

class TSingleOrg : public QObject {
  Q_OBJECT

 public:
  // Claims the name "TKestrowMainForm" for this user in one indivisible step. When another copy
  // holds it, asks that copy to come forward and IsSecondCopy() answers true; the caller then ends
  // with exit code 0 without showing anything. An owner that is not a top-level QWidget form claims
  // nothing and marks nothing.
  explicit TSingleOrg(QObject* owner, const QString& name = QStringLiteral("TKestrowMainForm"));
  ~TSingleOrg() override;

  bool IsSecondCopy() const { return second_copy_; }
  bool HoldsName() const { return lock_fd_ >= 0; }
  // For a form's guard that could neither claim the name nor find it held (no safe place for the
  // lock, or a lock file it may not use): what the user must be told, since this copy then runs
  // unguarded. Empty otherwise.
  const QString& UnguardedMessage() const { return unguarded_message_; }

 signals:
  // A second copy asked this one to come to the foreground and restore itself.
  void activationRequested();

 private:
  void Listen(const QString& serverName);

  int lock_fd_ = -1;
  bool second_copy_ = false;
  QString unguarded_message_;
  QLocalServer* server_ = nullptr;
};

}  // namespace kestrow::qt
