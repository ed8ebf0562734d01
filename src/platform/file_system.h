#pragma once
// The file system as the program uses it.

#include <string>

#include "core/run_table.h"
#include "core/settings.h"

namespace navul {

enum class MakeFolderResult { Made, Exists, Failed };

class FileSystem : public FileStore {
 public:
  // Literal text, no wildcards; a relative text is taken against the current folder.
  virtual PathKind Kind(const std::wstring& path) = 0;
  // Makes the folder and any missing parent of it. Exists only when a real folder stands there already
  // (a link to one does not count: the files would go wherever it points); anything else is Failed.
  virtual MakeFolderResult MakeFolder(const std::wstring& path) = 0;
  // Removes a real folder (never a link) that holds nothing; true when it is gone.
  virtual bool RemoveEmptyFolder(const std::wstring& path) = 0;
  // Screening asks about many texts of the same folders at once; between these calls a platform may
  // answer from one listing per folder. Nothing is made or removed meanwhile.
  virtual void BeginLookups() {}
  virtual void EndLookups() {}
};

}  // namespace navul
