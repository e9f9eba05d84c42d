// The one way a file the program writes whole reaches its name on POSIX: its bytes go into a
// temporary of the destination's folder, are made durable, and only then take the name, so that the
// name always holds a whole file, the one before or the one after. Copies and the settings' hive
// file both publish this way; they differ only in how their temporaries are named and in whether
// the new name must be on disk before the caller goes on. Internal to the platform layer.
#pragma once

#include <cstddef>
#include <string>

#include "platform/PosixIo.h"

namespace kestrow::platform {

// How a writer names the temporaries it leaves visible: the prefix, then RandomLength random
// letters and digits. The sweep takes a name for one of these only by that naming, so that no file
// of the user's is ever removed.
struct TemporaryNaming {
  std::string Prefix;
  std::size_t RandomLength = 6;
  // Whether every name of the prefix is a temporary of ours (names left by older versions of the
  // writer among them), or only the names of exactly RandomLength more characters; a name of any
  // other length is then the user's own file.
  bool AnySuffixIsOurs = false;
};

// Whether publishing waits until the new name itself is on disk.
enum class FolderSync {
  // The name reaches the disk with the file system's next commit. A crash before that shows the
  // file as before, whole.
  Skip,
  // The folder is synced once the name is given. The name stands whatever that sync says: it only
  // hurries the name to the disk.
  AfterName,
};

// An empty file in a folder, open for writing, that disappears with this object unless it was
// published. It has no name where the file system allows that, so a writer killed before the
// publish leaves nothing; elsewhere it has a name of the writer's naming, locked for as long as it
// lives, so that SweepStaleTemporaries can tell it from the litter of a killed writer.
class TemporaryFile {
 public:
  // `folder` is a descriptor of the folder (O_PATH will do) that outlives this object.
  TemporaryFile(int folder, TemporaryNaming naming);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes the file; false on failure, with errno saying why.
  bool Create();

  // The file, for the writer to fill; valid after Create.
  int Fd() const { return file_.Get(); }

  // Waits until the file's data is on disk, with what the file system needs to find it again;
  // false on failure, with errno saying why. Nothing may be published before this succeeded.
  bool MakeDurable() const;

  // Gives the file the name `name` in the folder, replacing a file of that name; false on failure,
  // with errno saying why, and the file keeps no name then.
  bool PublishAs(const std::string& name, FolderSync sync);

 private:
  bool CreateNamed();
  bool TakeName(const std::string& name);
  bool LinkUnderTemporaryName();

  int folder_;
  TemporaryNaming naming_;
  UniqueFd file_;
  std::string name_;  // the temporary's own name; empty while it has none
};

// Removes from `folder` the files of `naming` whose lock can be had: no writer under way holds
// them, so a killed writer left them. Spares every other name, and anything but a regular file.
void SweepStaleTemporaries(const std::string& folder, const TemporaryNaming& naming);

}  // namespace kestrow::platform
