/*
 * Resolves a path by hand, one name at a time, so that each link is judged before it is followed.
 * The walk keeps the real folders reached and the names still to come, and asks the probe about
 * each name in turn. The two functions at the end turn SID texts and access entries into the owner
 * kind and the shared-folder answer that the link rule takes.
 */
#include "planted_link.h"

namespace navul {

namespace {

// Windows stops after 63 reparse points in one path, Linux after 40 links.
constexpr int kMaxLinks = 63;

constexpr std::wstring_view kLocalSystem = L"S-1-5-18";
constexpr std::wstring_view kAdministrators = L"S-1-5-32-544";
constexpr std::wstring_view kTrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr std::wstring_view kCreatorOwner = L"S-1-3-0";  // stands for whoever makes a name inside

// Adding a file or a folder (the same bits as writing and appending data), or taking the rights to.
constexpr std::uint32_t kAddFile = 0x2;
constexpr std::uint32_t kAddSubfolder = 0x4;
constexpr std::uint32_t kWriteDac = 0x40000;
constexpr std::uint32_t kWriteOwner = 0x80000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kWriting = kAddFile | kAddSubfolder | kWriteDac | kWriteOwner | kGenericAll | kGenericWrite;

// Adds a separator only where one is missing: "/" with "a" and "b" gives "/a/b", not "//a/b".
std::wstring Joined(const std::wstring& root, const std::vector<std::wstring>& names, wchar_t separator) {
  std::wstring path = root;
  for (const std::wstring& name : names) {
    if (!path.empty() && path.back() != separator) path += separator;
    path += name;
  }
  return path;
}

}  // namespace

bool PlantedLinkOnTheWay(const Way& way, WayProbe& probe, PathStyle style) {
  std::wstring root = way.root;
  std::vector<std::wstring> reached;                                        // real folders below root
  std::vector<std::wstring> pending(way.names.rbegin(), way.names.rend());  // the next name last
  for (int links = 0; !pending.empty();) {
    const std::wstring name = pending.back();
    pending.pop_back();
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      // The folders reached hold no link, so dropping the last one gives the real parent; at the
      // root, ".." stays there.
      if (!reached.empty()) reached.pop_back();
      continue;
    }
    const std::wstring folder = Joined(root, reached, style.separator);
    const WayName found = probe.Look(folder, name);
    if (found.kind == WayName::Kind::Missing) return false;
    if (found.kind == WayName::Kind::Other) {
      reached.push_back(name);
      continue;
    }
    if (IsPlantedLink(found.owner, found.othersMayWriteItsFolder)) return true;
    // The 63rd link is still followed; the 64th ends the walk, which also stops links that form a
    // circle.
    if (++links > kMaxLinks) return false;
    std::optional<Way> target = probe.Target(Joined(folder, {name}, style.separator));
    if (!target) return false;
    root = std::move(target->root);
    reached.clear();
    // The target's names go on top of those left after the link: with "c" left and a target of
    // "/x/y", the walk goes on through x, y, then c.
    pending.insert(pending.end(), target->names.rbegin(), target->names.rend());
  }
  return false;
}

OwnerKind KindOfOwner(std::wstring_view ownerSid, std::wstring_view userSid) {
  // Tested first, so that an unreadable owner does not equal an empty user SID and count as the
  // user.
  if (ownerSid.empty()) return OwnerKind::Other;
  if (ownerSid == userSid) return OwnerKind::User;
  for (std::wstring_view system : {kLocalSystem, kAdministrators, kTrustedInstaller}) {
    if (ownerSid == system) return OwnerKind::System;
  }
  return OwnerKind::Other;
}

bool OthersMayWrite(const std::vector<Grant>& grants, std::wstring_view userSid) {
  for (const Grant& grant : grants) {
    if (grant.inheritOnly || (grant.mask & kWriting) == 0) continue;
    if (grant.sid == userSid || grant.sid == kCreatorOwner) continue;
    if (KindOfOwner(grant.sid, userSid) == OwnerKind::System) continue;
    return true;
  }
  return false;
}

}  // namespace navul
