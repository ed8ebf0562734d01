#pragma once
// Code page conversion with the Windows API (932 on Japanese systems, the ANSI code page by default).

#include <string>
#include <string_view>

#include "core/code_page.h"

namespace navul {

class WinCodePage : public CodePage {
 public:
  static constexpr unsigned kAnsiCodePage = 0;  // CP_ACP, without pulling <windows.h> into every user

  // CP_ACP is resolved to the system's ANSI code page once, here.
  explicit WinCodePage(unsigned codePage = kAnsiCodePage);

  bool Encode(const std::wstring& text, std::string& bytes) const override;
  std::wstring Decode(std::string_view bytes) const override;

  unsigned Id() const { return codePage_; }

 private:
  unsigned codePage_;
};

}  // namespace navul
