// The other copy in the guard's two-process tests: it runs the guard as the program does and
// reports on standard output what became of it.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>

#include "shell/qt/SingleOrg.h"

namespace {

void Report(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

}  // namespace

// Prints "second <ms>" (the guard's time to decide and send its request) and ends with 0 as a
// second copy; otherwise prints "first" or "unclaimed", then "activated" for every request, until
// killed.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget form;
  QElapsedTimer clock;
  clock.start();
  auto* guard = new kestrow::qt::TSingleOrg(&form);
  if (guard->IsSecondCopy()) {
    std::printf("second %lld\n", static_cast<long long>(clock.elapsed()));
    return 0;
  }
  QObject::connect(guard, &kestrow::qt::TSingleOrg::activationRequested, [] { Report("activated"); });
  Report(guard->HoldsName() ? "first" : "unclaimed");
  return QApplication::exec();
}
