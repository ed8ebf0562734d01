#pragma once
// Whether a link on the way to a destination was put there by someone else to send the files where
// they like: a link that belongs to neither the user nor the system, in a folder that others may
// write. The rule and the walk are here; what a name is, who owns it and who may write a folder the
// platform tells.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "path_style.h"

namespace navul {

// The archivers' code for a folder that cannot be made: a destination refused for a planted link
// gets the line of that code, on both programs.
inline constexpr std::uint32_t kRefusedFolderCode = 0x8012;

enum class OwnerKind { User, System, Other };  // Other also when the owner cannot be read

// The rule for one link: someone else's, where someone else may have made it.
constexpr bool IsPlantedLink(OwnerKind owner, bool othersMayWriteItsFolder) {
  return owner == OwnerKind::Other && othersMayWriteItsFolder;
}

// A path as a root ("C:\", "\\server\share\", "/") and the names below it, which may hold "." and "..".
struct Way {
  std::wstring root;
  std::vector<std::wstring> names;
};

// What stands at one name on the way.
struct WayName {
  enum class Kind { Missing, Other, Link };  // Other: a folder, or anything else that is no link
  Kind kind = Kind::Missing;
  // For a link only:
  OwnerKind owner = OwnerKind::Other;
  bool othersMayWriteItsFolder = true;
};

class WayProbe {
 public:
  virtual ~WayProbe() = default;
  // folder is a real folder reached so far (no link in it), name one name in it.
  virtual WayName Look(const std::wstring& folder, const std::wstring& name) = 0;
  // Where the link at path leads, from a root; nothing when that cannot be read.
  virtual std::optional<Way> Target(const std::wstring& path) = 0;
};

// Walks the way name by name from its root, into each link's target, and says whether a planted link
// lies on it, the last name included. What is missing is made later as folders of the user's own, so
// the walk ends there; so it does where a target cannot be read or after more links than a system
// follows (opening the folder fails then).
bool PlantedLinkOnTheWay(const Way& way, WayProbe& probe, PathStyle style);

// The owner's kind from its SID text ("S-1-5-18"); an empty text is an owner that could not be read.
// The system is the local system, the administrators and the installer service.
OwnerKind KindOfOwner(std::wstring_view ownerSid, std::wstring_view userSid);

// One allowing entry of a folder's access list.
struct Grant {
  std::wstring sid;
  std::uint32_t mask = 0;
  bool inheritOnly = false;  // for what is made inside, not for the folder itself
};

// Whether the entries let someone but the user and the system add a name to the folder or give
// themselves that right. Denying entries are left out on purpose: at worst a folder counts as shared
// that is not, and only someone else's link there is refused.
bool OthersMayWrite(const std::vector<Grant>& grants, std::wstring_view userSid);

}  // namespace navul
