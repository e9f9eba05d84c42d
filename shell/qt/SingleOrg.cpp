// The single-instance guard: a per-user flock claims the name for the life of the process, and a
// local socket beside the lock file carries a second copy's request to come forward.
#include "shell/qt/SingleOrg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <cerrno>

#include "shell/core/Texts.inc"

namespace kestrow::qt {

namespace {

// What a second copy sends. Anything else arriving on the socket is not a request and is cut off.
const QByteArray kComeForwardRequest = QByteArrayLiteral("come-forward\n");
// A second copy waits this long at most for its request to leave, so a stuck first copy can never
// keep it alive.
constexpr int kRequestTimeoutMs = 1000;

bool IsTopLevelForm(const QObject* owner) {
  const auto* form = qobject_cast<const QWidget*>(owner);
  return form != nullptr && form->isWindow();
}

// A folder is ours only when it is a real folder (not a link), owned by us and closed to everyone
// else; anything else may have been planted by another user.
bool IsPrivateFolder(const QString& path) {
  struct stat info {};
  return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Where the lock and the socket go, or the folder that could not be used, or nothing to try.
struct GuardPlace {
  QString Folder;
  bool Usable = false;
};

// The user's cache home: $XDG_CACHE_HOME, or ~/.cache; empty when neither is an absolute path.
QString CacheHome() {
  const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cacheHome.startsWith(QLatin1Char('/'))) return cacheHome;
  const QString home = qEnvironmentVariable("HOME");
  if (home.startsWith(QLatin1Char('/'))) return home + QStringLiteral("/.cache");
  return {};
}

// The session's runtime folder, else a private folder of ours in the user's cache home: a folder
// no other user can make before us, as they could one of a guessable name in the shared temporary
// folder.
GuardPlace FindGuardPlace() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return {runtime, true};
  const QString cacheHome = CacheHome();
  if (cacheHome.isEmpty()) return {};
  const QString folder = cacheHome + QStringLiteral("/Quorvil");
  QDir().mkpath(cacheHome);
  // An existing folder is acceptable only if it passes the same check as a new one.
  mkdir(QFile::encodeName(folder).constData(), 0700);
  return {folder, IsPrivateFolder(folder)};
}

QString UnguardedText(const QString& lockFile) {
  if (lockFile.isEmpty())
    return QString::fromUtf8(KT_LOCK_FILE_NOWHERE);
  return QString::fromUtf8(KT_LOCK_FILE_UNUSABLE).arg(lockFile);
}

struct LockAttempt {
  int fd = -1;                 // the held lock, or -1
  bool heldElsewhere = false;  // another open file description holds it
};

// Tests and claims the name in one step. The kernel drops the lock when the process ends, however
// it ends, so a copy that was killed never blocks the next start. A link planted in place of the
// lock file is not followed: the open fails and nothing is claimed.
LockAttempt ClaimLockFile(const QString& path) {
  const int fd =
      open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {fd, false};
  const bool heldElsewhere = errno == EWOULDBLOCK;
  close(fd);
  return {-1, heldElsewhere};
}

// Best effort: when nothing listens (the first copy has not started listening yet, or the name
// belongs to another program) the second copy still ends, silently.
void AskFirstCopyToComeForward(const QString& serverName) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(kRequestTimeoutMs)) return;
  socket.write(kComeForwardRequest);
  socket.waitForBytesWritten(kRequestTimeoutMs);
  socket.disconnectFromServer();
}

// Collects one connection's bytes and raises the guard's signal once they spell the request.
void ServeConnection(QLocalSocket* socket, TSingleOrg* guard) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::readyRead, guard,
                   [socket, guard, received = QByteArray()]() mutable {
                     received += socket->read(kComeForwardRequest.size() - received.size());
                     if (!kComeForwardRequest.startsWith(received)) {
                       socket->abort();
                       return;
                     }
                     if (received.size() < kComeForwardRequest.size()) return;
                     socket->disconnectFromServer();
                     emit guard->activationRequested();
                   });
}

}  // namespace

TSingleOrg::TSingleOrg(QObject* owner, const QString& name) : QObject(owner) {
  if (!IsTopLevelForm(owner)) return;
  const GuardPlace place = FindGuardPlace();
  const QString base = place.Folder + QLatin1Char('/') + name;
  const QString lockFile = base + QStringLiteral(".lock");
  const QString serverName = base + QStringLiteral(".socket");
  const LockAttempt attempt = place.Usable ? ClaimLockFile(lockFile) : LockAttempt{};
  if (attempt.fd >= 0) {
    lock_fd_ = attempt.fd;
    Listen(serverName);
  } else if (attempt.heldElsewhere) {
    second_copy_ = true;
    AskFirstCopyToComeForward(serverName);
  } else {
    unguarded_message_ = UnguardedText(place.Folder.isEmpty() ? QString() : lockFile);
  }
}

TSingleOrg::~TSingleOrg() {
  // The socket goes first: once the lock is free a new first copy may put its own socket file in
  // place, and closing ours afterwards would remove that one.
  delete server_;
  if (lock_fd_ >= 0) close(lock_fd_);
}

void TSingleOrg::Listen(const QString& serverName) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A copy that was killed leaves its socket file behind, and listen() refuses an existing one.
  // Removing it is safe because only the holder of the lock ever listens here.
  QLocalServer::removeServer(serverName);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) ServeConnection(socket, this);
  });
  if (server_->listen(serverName)) return;
  // Still the first copy; second copies will find nothing to talk to and end silently.
  delete server_;
  server_ = nullptr;
}

}  // namespace kestrow::qt
