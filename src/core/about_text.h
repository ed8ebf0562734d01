#pragma once
// The about window's text: how to use the program and which archive kinds can be used now.

#include <array>
#include <string>
#include <string_view>

namespace navul {

struct ArchiverProbe {
  std::string_view library;
  std::string_view versionQuery;
  std::wstring_view label;
};

inline constexpr std::array<ArchiverProbe, 8> kArchiverProbes{{
    {"unlha32", "UnlhaGetVersion", L"LZH"},
    {"unzip32", "UnZipGetVersion", L"ZIP"},
    {"unarj32j", "UnarjGetVersion", L"ARJ"},
    {"ish32", "IshGetVersion", L"ISH"},
    {"tar32", "TarGetVersion", L"TAR"},
    {"cab32", "CabGetVersion", L"CAB"},
    {"unrar32", "UnrarGetVersion", L"RAR"},
    {"ftp32", "FtpGetVersion", L"FTP"},
}};

struct AboutSettings {
  std::wstring CreditLine;
  std::wstring WebAddress;
  std::wstring MailAddress;
};

std::wstring ComposeAboutText(const std::array<bool, 8>& usable, const AboutSettings& settings);

}  // namespace navul
