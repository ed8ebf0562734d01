#pragma once
// Junctions and symbolic links on the way to a destination: who owns them, who may write where they lie.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/planted_link.h"

namespace navul::win32 {

// Whether a junction or symbolic link on the way to folder (taken against the current folder), the
// last name included, belongs to neither the user nor the system and lies in a folder that others may
// write. A query that fails never refuses a way without links on it.
bool PlantedLinkOnTheWay(const std::wstring& folder);

// The parts of the walk.

// A full path's root ("C:\", "\\server\share\", "\\?\C:\") and the names below it, as they stand;
// nothing for a path of another shape.
std::optional<Way> SplitFullPath(const std::wstring& path);
// The SID text of the user this process runs as; empty when it cannot be read.
std::wstring UserSid();
// The SID text of the owner of the name itself (a link is not followed); empty when it cannot be read.
std::wstring OwnerSid(const std::wstring& path);
// The allowing entries of an access list, as they apply to the object that holds it.
std::vector<Grant> GrantsOf(const ACL& acl);
// Whether others than the user and the system may add names to the folder; also when its access
// list cannot be read, and when it has none (anybody may then).
bool OthersMayWriteFolder(const std::wstring& folder, const std::wstring& userSid);

}  // namespace navul::win32
