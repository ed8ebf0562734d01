#pragma once
// Code page conversion through iconv: "CP932" for files made on Japanese Windows, "UTF-8" for Linux.

#include <string>
#include <string_view>

#include "core/code_page.h"

namespace navul {

class IconvCodePage : public CodePage {
 public:
  // Throws std::invalid_argument when iconv does not know the charset.
  explicit IconvCodePage(const char* charset);

  bool Encode(const std::wstring& text, std::string& bytes) const override;
  std::wstring Decode(std::string_view bytes) const override;

 private:
  std::string charset_;
};

}  // namespace navul
