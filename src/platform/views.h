#pragma once
// The three windows as the forms see them, and the events the windows raise on the forms.

#include <string>

#include "controls.h"

namespace navul {

class MainEvents {
 public:
  virtual ~MainEvents() = default;
  virtual void Command1_Click() = 0;    // OK, also the Enter key
  virtual void Command2_Click() = 0;    // Cancel
  virtual void Command3_Click() = 0;    // browse
  virtual void Command4_Click() = 0;    // clear history
  virtual void Check2_Click() = 0;
  virtual void Form_QueryUnload() = 0;  // any close request
};

class MainView {
 public:
  virtual ~MainView() = default;
  virtual ComboBox& Combo1() = 0;
  virtual CheckBox& Check1() = 0;
  virtual CheckBox& Check2() = 0;
  virtual CheckBox& Check3() = 0;
  virtual void Show() = 0;  // centred, focus on Combo1
  virtual void Hide() = 0;
  virtual WindowHandle Handle() = 0;
};

class ErrorEvents {
 public:
  virtual ~ErrorEvents() = default;
  virtual void Command1_Click() = 0;
  virtual void Form_QueryUnload() = 0;
};

class ErrorView {
 public:
  virtual ~ErrorView() = default;
  virtual void AppendLine(const std::wstring& line) = 0;
  virtual void Show() = 0;  // modeless, no owner, centred
};

class VersionEvents {
 public:
  virtual ~VersionEvents() = default;
  virtual void Command1_Click() = 0;  // ＯＫ
  virtual void Command2_Click() = 0;  // HELP
  virtual void Form_Unload() = 0;     // any close request
};

class VersionView {
 public:
  virtual ~VersionView() = default;
  virtual void SetText1(const std::wstring& text) = 0;
  virtual void Show() = 0;  // modeless, no owner, centred
  virtual WindowHandle Handle() = 0;
};

}  // namespace navul
