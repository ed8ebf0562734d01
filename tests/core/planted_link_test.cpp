// Links someone else planted on the way to a destination: the rule, who counts as the system, who may
// write a folder, and the walk through links and their targets over a file system held in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/planted_link.h"

namespace {

using navul::Grant;
using navul::OwnerKind;
using navul::Way;
using navul::WayName;

constexpr const wchar_t* kUser = L"S-1-5-21-1-2-3-1001";
constexpr const wchar_t* kTrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

TEST(PlantedLink, OnlySomeoneElsesLinkWhereOthersMayWrite) {
  struct Case {
    OwnerKind owner;
    bool othersMayWrite;
    bool planted;
  };
  for (const Case& c : {Case{OwnerKind::Other, true, true}, Case{OwnerKind::Other, false, false},
                        Case{OwnerKind::User, true, false}, Case{OwnerKind::User, false, false},
                        Case{OwnerKind::System, true, false}, Case{OwnerKind::System, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.owner) * 2 + c.othersMayWrite);
    EXPECT_EQ(navul::IsPlantedLink(c.owner, c.othersMayWrite), c.planted);
  }
}

TEST(PlantedLink, OwnersAreTheUserTheSystemOrSomeoneElse) {
  const std::vector<std::pair<std::wstring, OwnerKind>> cases = {
      {kUser, OwnerKind::User},
      {L"S-1-5-18", OwnerKind::System},
      {L"S-1-5-32-544", OwnerKind::System},
      {kTrustedInstaller, OwnerKind::System},
      {L"S-1-5-21-1-2-3-1002", OwnerKind::Other},  // another user of the same machine
      {L"S-1-5-21-1-2-3-100", OwnerKind::Other},   // a prefix of the user's
      {L"S-1-5-32-545", OwnerKind::Other},         // the users' group
      {L"S-1-1-0", OwnerKind::Other},              // everyone
      {L"S-1-5-19", OwnerKind::Other},             // the local service is no owner of folders
      {L"", OwnerKind::Other},                     // unreadable
  };
  for (const auto& [sid, kind] : cases) {
    SCOPED_TRACE(testing::PrintToString(sid));
    EXPECT_EQ(navul::KindOfOwner(sid, kUser), kind);
  }
  EXPECT_EQ(navul::KindOfOwner(L"", L""), OwnerKind::Other) << "no user read: an unread owner is still nobody's";
}

TEST(PlantedLink, OthersMayWriteWhenSomeoneElseMayAddANameOrTakeTheRight) {
  const std::wstring everyone = L"S-1-1-0", users = L"S-1-5-32-545", authenticated = L"S-1-5-11";
  struct Case {
    const char* what;
    std::vector<Grant> grants;
    bool others;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, false},
      {"reading for everyone", {{everyone, 0x1200A9, false}}, false},
      {"full control for the user and the system",
       {{kUser, 0x1F01FF, false},
        {L"S-1-5-18", 0x1F01FF, false},
        {L"S-1-5-32-544", 0x1F01FF, false},
        {kTrustedInstaller, 0x10000000, false}},
       false},
      {"creator owner", {{L"S-1-3-0", 0x1F01FF, false}}, false},
      {"adding files for everyone", {{everyone, 0x2, false}}, true},
      {"adding folders for authenticated users", {{authenticated, 0x4, false}}, true},
      {"modify for the users' group", {{users, 0x1301BF, false}}, true},
      {"generic write", {{users, 0x40000000, false}}, true},
      {"generic all", {{users, 0x10000000, false}}, true},
      {"changing the list", {{users, 0x40000, false}}, true},
      {"taking ownership", {{users, 0x80000, false}}, true},
      {"deleting names only", {{users, 0x40 | 0x10000, false}}, false},
      {"writing attributes only", {{users, 0x100 | 0x10, false}}, false},
      {"only for what is made inside", {{users, 0x1F01FF, true}}, false},
      {"one of several", {{kUser, 0x1F01FF, false}, {everyone, 0x1200A9, false}, {users, 0x6, false}}, true},
      {"an entry whose SID could not be read", {{L"", 0x2, false}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(navul::OthersMayWrite(c.grants, kUser), c.others);
  }
}

// A file system in memory: what stands at each path (nothing, a folder, a link with an owner and a
// target), and which folders others may write.
class MemoryProbe : public navul::WayProbe {
 public:
  struct Entry {
    WayName::Kind kind = WayName::Kind::Other;
    OwnerKind owner = OwnerKind::User;
    std::optional<Way> target;
  };
  std::map<std::wstring, Entry> entries;
  std::vector<std::wstring> shared;  // folders others may write
  std::vector<std::wstring> looked;  // every path asked, in order
  wchar_t separator = L'\\';

  WayName Look(const std::wstring& folder, const std::wstring& name) override {
    const std::wstring path = folder.back() == separator ? folder + name : folder + separator + name;
    looked.push_back(path);
    WayName found;
    const auto it = entries.find(path);
    if (it == entries.end()) return found;
    found.kind = it->second.kind;
    found.owner = it->second.owner;
    found.othersMayWriteItsFolder = std::find(shared.begin(), shared.end(), folder) != shared.end();
    return found;
  }
  std::optional<Way> Target(const std::wstring& path) override {
    const auto it = entries.find(path);
    return it == entries.end() ? std::nullopt : it->second.target;
  }

  void Folder(const std::wstring& path) { entries[path] = {}; }
  void Link(const std::wstring& path, OwnerKind owner, std::optional<Way> target) {
    entries[path] = {WayName::Kind::Link, owner, std::move(target)};
  }
};

// C:\Users\Public is shared, C:\Users\me is not; both hold links of several owners.
MemoryProbe SharedAndPrivateFolders() {
  MemoryProbe probe;
  for (const wchar_t* folder : {L"C:\\Users", L"C:\\Users\\Public", L"C:\\Users\\me", L"C:\\Users\\me\\docs",
                                L"C:\\Users\\me\\docs\\deeper", L"C:\\Users\\Public\\real", L"D:\\data"}) {
    probe.Folder(folder);
  }
  probe.shared = {L"C:\\Users\\Public", L"C:\\"};
  const Way docs{L"C:\\", {L"Users", L"me", L"docs"}};
  probe.Link(L"C:\\Users\\Public\\planted", OwnerKind::Other, docs);
  probe.Link(L"C:\\Users\\Public\\system", OwnerKind::System, docs);
  probe.Link(L"C:\\Users\\Public\\mine", OwnerKind::User, docs);
  probe.Link(L"C:\\Users\\Public\\unreadable", OwnerKind::User, std::nullopt);
  probe.Link(L"C:\\Users\\me\\theirs", OwnerKind::Other, docs);  // not in a shared folder
  // A link of the user's own that leads through someone else's in the shared folder.
  probe.Link(L"C:\\Users\\me\\via", OwnerKind::User, Way{L"C:\\", {L"Users", L"Public", L"planted"}});
  // A relative target, joined to the link's folder.
  probe.Link(L"C:\\Users\\me\\relative", OwnerKind::User,
             Way{L"C:\\", {L"Users", L"me", L"..", L"Public", L"planted"}});
  probe.Link(L"C:\\Users\\me\\above", OwnerKind::User, Way{L"C:\\", {L"..", L"..", L"Users", L"me", L"docs"}});
  probe.Link(L"C:\\Users\\me\\other-drive", OwnerKind::User, Way{L"D:\\", {L"data"}});
  probe.Link(L"C:\\planted-at-root", OwnerKind::Other, Way{L"D:\\", {L"data"}});
  probe.Link(L"C:\\Users\\me\\loop-a", OwnerKind::User, Way{L"C:\\", {L"Users", L"me", L"loop-b"}});
  probe.Link(L"C:\\Users\\me\\loop-b", OwnerKind::User, Way{L"C:\\", {L"Users", L"me", L"loop-a"}});
  return probe;
}

TEST(PlantedLink, TheWalkFindsAPlantedLinkAnywhereOnTheWay) {
  struct Case {
    std::vector<std::wstring> names;
    bool planted;
  };
  const std::vector<Case> cases = {
      {{L"Users", L"me", L"docs"}, false},
      {{L"Users", L"Public", L"planted"}, true},                      // the last name
      {{L"Users", L"Public", L"planted", L"deeper"}, true},           // on the way
      {{L"Users", L"Public", L"planted", L"not", L"made"}, true},     // before what is still to be made
      {{L"Users", L"Public", L"system", L"deeper"}, false},           // the system's
      {{L"Users", L"Public", L"mine", L"deeper"}, false},             // the user's own
      {{L"Users", L"me", L"theirs"}, false},                          // someone else's, but only they could
      {{L"Users", L"me", L"via"}, true},                              // the user's link leads through one
      {{L"Users", L"me", L"via", L"deeper"}, true},                   //
      {{L"Users", L"me", L"relative"}, true},                         // "..", then the planted one
      {{L"Users", L"me", L"above", L"deeper"}, false},                // ".." stops at the root
      {{L"Users", L"me", L"other-drive"}, false},                     //
      {{L"planted-at-root"}, true},                                   // in the shared root of a drive
      {{L"Users", L"me", L".", L"..", L"Public", L"planted"}, true},  // "." and ".." as they stand
      {{L"Users", L"Public", L"unreadable", L"planted"}, false},      // an unread target ends the walk
      {{L"Users", L"new", L"Public", L"planted"}, false},             // nothing past a missing name
      {{L"Users", L"me", L"loop-a"}, false},                          // opening fails on the loop
      {{}, false},
  };
  for (const Case& c : cases) {
    std::wstring typed;
    for (const std::wstring& name : c.names) typed += L"\\" + name;
    SCOPED_TRACE(testing::PrintToString(typed));
    MemoryProbe probe = SharedAndPrivateFolders();
    EXPECT_EQ(navul::PlantedLinkOnTheWay(Way{L"C:\\", c.names}, probe, navul::kWindowsPaths), c.planted);
  }
}

TEST(PlantedLink, EachNameIsLookedUpInTheRealFolderReachedSoFar) {
  MemoryProbe probe = SharedAndPrivateFolders();
  ASSERT_FALSE(navul::PlantedLinkOnTheWay(Way{L"C:\\", {L"Users", L"Public", L"mine", L"deeper", L"new", L"x"}}, probe,
                                          navul::kWindowsPaths));
  EXPECT_EQ(probe.looked,
            (std::vector<std::wstring>{L"C:\\Users", L"C:\\Users\\Public", L"C:\\Users\\Public\\mine", L"C:\\Users",
                                       L"C:\\Users\\me", L"C:\\Users\\me\\docs", L"C:\\Users\\me\\docs\\deeper",
                                       L"C:\\Users\\me\\docs\\deeper\\new"}))
      << "into the link's target, and no further than the first missing name";

  MemoryProbe loop = SharedAndPrivateFolders();
  ASSERT_FALSE(navul::PlantedLinkOnTheWay(Way{L"C:\\", {L"Users", L"me", L"loop-a"}}, loop, navul::kWindowsPaths));
  EXPECT_LT(loop.looked.size(), 400u) << "a loop of links is given up";
}

TEST(PlantedLink, ThePosixStyleJoinsWithSlashes) {
  MemoryProbe probe;
  probe.separator = L'/';
  probe.shared = {L"/tmp"};
  probe.Folder(L"/tmp");
  probe.Link(L"/tmp/out", OwnerKind::Other, std::nullopt);
  EXPECT_TRUE(navul::PlantedLinkOnTheWay(Way{L"/", {L"tmp", L"out"}}, probe, navul::kPosixPaths));
  EXPECT_EQ(probe.looked, (std::vector<std::wstring>{L"/tmp", L"/tmp/out"}));
}

}  // namespace
