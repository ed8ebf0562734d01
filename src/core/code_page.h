#pragma once
// The 8-bit code page of the settings file and the archiver commands (932 on Japanese Windows,
// UTF-8 on Linux). Implemented by the platform; core only calls it.

#include <string>
#include <string_view>

namespace navul {

class CodePage {
 public:
  virtual ~CodePage() = default;
  // Converts to bytes. Characters the code page lacks become '?'; the result is then false.
  virtual bool Encode(const std::wstring& text, std::string& bytes) const = 0;
  // Converts from bytes; bytes that form no character become U+FFFD (or the platform's default).
  virtual std::wstring Decode(std::string_view bytes) const = 0;
};

}  // namespace navul
