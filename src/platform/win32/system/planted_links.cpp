/*
 * Tells whether the path to a folder passes a link that someone else put there.
 * PlantedLinkOnTheWay makes the path full, SplitFullPath cuts it into a root and names, and the
 * shared walk from core/planted_link.h then asks Win32WayProbe about them. For a link the probe
 * adds its owner and whether others may write the folder it lies in, and Target gives the way the
 * link leads to. Users and owners travel as SID text, where an empty string means that it could
 * not be read.
 */
#include "platform/win32/system/planted_links.h"

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

namespace navul::win32 {

namespace {

// Sharing everything keeps a short query from standing in the way of a program that reads, writes,
// renames or deletes the same name.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Zero means that no tag was read. IsLinkTag counts it as a link, so a failed read leans towards
// the closer look.
constexpr DWORD kUnknownTag = 0;
constexpr DWORD kSymlinkRelative = 1;

// Owns one handle. Copying is off because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  // Both failure values are tested: CreateFileW fails with INVALID_HANDLE_VALUE, other calls with
  // null.
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The name itself, a link not followed.
HANDLE OpenName(const std::wstring& path, DWORD access) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder, and so a junction, could not be opened at all.
  // Without FILE_FLAG_OPEN_REPARSE_POINT the answers would be about the link's target.
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return std::wstring();
  std::wstring copy(text);
  // ConvertSidToStringSidW allocates the text, and the caller has to give it back with LocalFree.
  LocalFree(text);
  return copy;
}

std::wstring Child(const std::wstring& folder, const std::wstring& name) {
  // A drive root already ends in a separator: "C:\" and "x" give "C:\x", "C:\a" and "x" give
  // "C:\a\x".
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

std::wstring ParentOf(const std::wstring& path) {
  const std::size_t cut = path.rfind(L'\\');
  // The separator is dropped too, so "C:\link" gives "C:"; Target puts it back when it joins a
  // relative target.
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// A reparse point's data: its tag, and for a link the target as it is written there.
struct ReparseData {
  DWORD tag = kUnknownTag;
  std::wstring target;
  bool relative = false;
};

std::optional<ReparseData> ReadReparseData(const std::wstring& path) {
  Handle name(OpenName(path, FILE_READ_ATTRIBUTES));
  if (!name.Valid()) return std::nullopt;
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  // The first 8 bytes are the common header: the tag, the data length and a reserved word. Less
  // than that holds no usable tag.
  if (!DeviceIoControl(name.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &got, nullptr) ||
      got < 8) {
    return std::nullopt;
  }
  ReparseData data;
  std::memcpy(&data.tag, buffer.data(), sizeof data.tag);
  // A junction's names follow four offsets and lengths, a symbolic link's also its flags.
  const bool symlink = data.tag == IO_REPARSE_TAG_SYMLINK;
  // Other kinds of reparse point have a layout of their own, so just the tag is returned and the
  // target stays empty.
  if (!symlink && data.tag != IO_REPARSE_TAG_MOUNT_POINT) return data;
  // The names start after the 8 byte header and 8 bytes of offsets and lengths, at 16; a symbolic
  // link's 4 bytes of flags move them to 20.
  const std::size_t names = symlink ? 20 : 16;
  if (got < names) return data;
  WORD offset = 0, length = 0;
  // These two describe the substitute name, the one the system follows. Both count bytes, the
  // offset from the start of the names.
  std::memcpy(&offset, buffer.data() + 8, sizeof offset);
  std::memcpy(&length, buffer.data() + 10, sizeof length);
  if (symlink) {
    DWORD flags = 0;
    std::memcpy(&flags, buffer.data() + 16, sizeof flags);
    data.relative = (flags & kSymlinkRelative) != 0;
  }
  // The name must lie within the bytes received: a junction with offset 0 and length 40 needs 16 +
  // 0 + 40 = 56 of them. Otherwise the tag is kept and the target stays empty.
  if (names + offset + length > got || length % sizeof(wchar_t) != 0) return data;
  data.target.resize(length / sizeof(wchar_t));
  std::memcpy(data.target.data(), buffer.data() + names + offset, length);
  return data;
}

// The tag from the folder's listing, which needs no access to the name itself; else from its data.
DWORD ReparseTag(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(path.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    // dwReserved0 holds the tag only when the reparse attribute is set; without it the field means
    // nothing.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && found.dwReserved0 != kUnknownTag) {
      return found.dwReserved0;
    }
  }
  const std::optional<ReparseData> data = ReadReparseData(path);
  return data ? data->tag : kUnknownTag;
}

// A reparse point that does not say what it is counts as a link: Wine shows a host system's link so.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_MOUNT_POINT || tag == IO_REPARSE_TAG_SYMLINK || tag == kUnknownTag;
}

// "\??\C:\x" as "C:\x", "\??\UNC\server\share" as "\\server\share", any other device path as "\\?\...".
std::wstring Win32Path(const std::wstring& path) {
  // Both prefixes are four characters long, so one cut at 4 serves either, and so does the cut
  // after "UNC\".
  for (const wchar_t* prefix : {L"\\??\\", L"\\\\?\\"}) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::wstring rest = path.substr(4);
    if (rest.rfind(L"UNC\\", 0) == 0) return L"\\\\" + rest.substr(4);
    if (rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\') return rest;
    return L"\\\\?\\" + rest;
  }
  return path;
}

class Win32WayProbe final : public WayProbe {
 public:
  WayName Look(const std::wstring& folder, const std::wstring& name) override {
    const std::wstring path = Child(folder, name);
    WayName found;
    // The attributes are those of the name itself, so a link shows its reparse attribute and not
    // what its target has.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return found;
      // A name the user may not query may still be listed.
      WIN32_FIND_DATAW data;
      const HANDLE find = FindFirstFileW(path.c_str(), &data);
      if (find == INVALID_HANDLE_VALUE) return found;
      FindClose(find);
      attributes = data.dwFileAttributes;
    }
    // From here the name is known to exist. A reparse point whose tag is known but is not a link's
    // stays Other.
    found.kind = WayName::Kind::Other;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsLinkTag(ReparseTag(path))) return found;
    found.kind = WayName::Kind::Link;
    // Asked only now: under Wine the token's user costs more than the whole walk of a way without links.
    if (!userSid_) userSid_ = UserSid();
    found.owner = KindOfOwner(OwnerSid(path), *userSid_);
    found.othersMayWriteItsFolder = OthersMayWriteFolder(folder, *userSid_);
    return found;
  }

  std::optional<Way> Target(const std::wstring& path) override {
    const std::optional<ReparseData> data = ReadReparseData(path);
    if (data && !data->target.empty()) {
      if (!data->relative) return SplitFullPath(Win32Path(data->target));
      // Relative to the folder the link lies in: "..\b" in "C:\a\link" gives "C:\a\..\b", with
      // ".." still one of the names.
      if (data->target[0] != L'\\') return SplitFullPath(ParentOf(path) + L'\\' + data->target);
      // From the root of the drive the link is on.
      std::optional<Way> way = SplitFullPath(path);
      // The root ends in a separator, so the target's own is cut: "\b" on drive C: gives "C:\" +
      // "b".
      if (way) way = SplitFullPath(way->root + data->target.substr(1));
      return way;
    }
    // No data to read (Wine's host links): where opening the name ends up, every link followed.
    Handle followed(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!followed.Valid()) return std::nullopt;
    std::wstring final(MAX_PATH, L'\0');
    // A buffer that is too small returns the size needed with the terminator, a success the length
    // without it. Hence length < size means done, and a second try with the larger buffer is
    // enough unless the path changed meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const DWORD length = GetFinalPathNameByHandleW(followed.Get(), final.data(), static_cast<DWORD>(final.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0) return std::nullopt;
      if (length < final.size()) {
        final.resize(length);
        return SplitFullPath(Win32Path(final));
      }
      final.resize(length);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::wstring> userSid_;
};

}  // namespace

// "C:/a//b/" gives the root "C:\" and the names "a" and "b"; "\\srv\share" gives the root
// "\\srv\share\" and no names; "C:a" and "a\b" give nothing.
std::optional<Way> SplitFullPath(const std::wstring& text) {
  std::wstring path = text;
  std::size_t rootEnd = 0;    // where the names begin
  std::size_t rootNames = 0;  // names that belong to the root: a server's and a share's, a device's
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) {
    // Taken literally: '/' is no separator there.
    rootEnd = 4;
    // "UNC", the server and the share belong to the root, or the single device name, such as "C:".
    rootNames = path.compare(4, 4, L"UNC\\") == 0 ? 3 : 1;
  } else {
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
      rootEnd = 3;
    } else if (path.rfind(L"\\\\", 0) == 0) {
      rootEnd = 2;
      rootNames = 2;
    } else {
      return std::nullopt;
    }
  }
  // Each turn moves rootEnd past one name and its separator: for "\\srv\share\x" from 2 to 6 to
  // 12, where "x" begins.
  for (; rootNames > 0; --rootNames) {
    std::size_t end = path.find(L'\\', rootEnd);
    if (end == std::wstring::npos && rootNames == 1) {  // "\\server\share" alone
      end = path.size();
      path += L'\\';
    }
    // An empty name or a server without a share makes no root.
    if (end == rootEnd || end == std::wstring::npos) return std::nullopt;
    rootEnd = end + 1;
  }
  Way way;
  way.root = path.substr(0, rootEnd);
  // Empty names, from doubled or trailing separators, are skipped. At the end of the text end
  // equals the size, and from = end + 1 stops the loop.
  for (std::size_t from = rootEnd; from <= path.size();) {
    const std::size_t end = std::min(path.find(L'\\', from), path.size());
    if (end > from) way.names.push_back(path.substr(from, end - from));
    from = end + 1;
  }
  return way;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  Handle closer(token);
  DWORD size = 0;
  // This call is expected to fail; it is made for the size it reports.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // Never smaller than TOKEN_USER, so that the copy into header stays inside the buffer.
  std::vector<unsigned char> user(size > sizeof(TOKEN_USER) ? size : sizeof(TOKEN_USER));
  if (!GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size)) {
    return std::wstring();
  }
  TOKEN_USER header;
  std::memcpy(&header, user.data(), sizeof header);
  // The Sid pointer leads into user, which therefore has to outlive this call.
  return SidText(header.User.Sid);
}

std::wstring OwnerSid(const std::wstring& path) {
  Handle name(OpenName(path, READ_CONTROL));
  if (!name.Valid()) return std::wstring();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(name.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return std::wstring();
  }
  // owner points into descriptor, so its text is taken before the descriptor is freed.
  std::wstring text = SidText(owner);
  LocalFree(descriptor);
  return text;
}

std::vector<Grant> GrantsOf(const ACL& acl) {
  std::vector<Grant> grants;
  // Denying entries are passed over, and what they take away is not subtracted from the grants.
  for (DWORD i = 0; i < acl.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(&acl), i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // A conditional entry may allow: it counts as one that does.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // The SID begins at SidStart and runs on from there, so its address serves as the SID. Both
    // accepted entry types agree up to that point. An inherit-only entry is kept but marked, as it
    // applies to children and not to this object.
    grants.push_back({SidText(&allowed->SidStart), allowed->Mask, (header->AceFlags & INHERIT_ONLY_ACE) != 0});
  }
  return grants;
}

bool OthersMayWriteFolder(const std::wstring& folder, const std::wstring& userSid) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    // The probe asks only once it has found a link, so this cautious answer cannot touch a way
    // without links.
    return true;
  }
  // A null list lets everybody in, while a list with no entries lets nobody in and yields no
  // grants. dacl lies inside descriptor, which is freed only afterwards.
  const bool others = dacl == nullptr || OthersMayWrite(GrantsOf(*dacl), userSid);
  LocalFree(descriptor);
  return others;
}

bool PlantedLinkOnTheWay(const std::wstring& folder) {
  if (folder.empty()) return false;
  // The first call counts the terminator, the second does not: "C:\a" gives 5, then 4. A length
  // that reaches size means the path grew in between, for instance through a new current folder.
  const DWORD size = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(folder.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  const std::optional<Way> way = SplitFullPath(full);
  if (!way) return false;
  Win32WayProbe probe;
  // The qualified name picks the shared walk over this function's own overload. The probe is made
  // anew, so the user's SID is read at most once per walk.
  return navul::PlantedLinkOnTheWay(*way, probe, kWindowsPaths);
}

}  // namespace navul::win32
