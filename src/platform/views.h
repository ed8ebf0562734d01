#pragma once
// The three windows as the forms see them, and the events the windows raise on the forms.

#include <string>

#include "controls.h"

namespace navul {

class MainEvents {
 public:
  virtual ~MainEvents() = default;
  virtual void OnOk() = 0;  // also the Enter key
  virtual void OnCancel() = 0;
  virtual void OnBrowse() = 0;
  virtual void OnClearHistory() = 0;
  virtual void OnOpenFolderBoxClicked() = 0;  // by the user or by a value the program sets
  virtual void OnClose() = 0;                 // any close request
};

class MainView {
 public:
  virtual ~MainView() = default;
  virtual ComboBox& DestinationBox() = 0;  // the destination folder and its history
  virtual CheckBox& MakeFolderBox() = 0;   // a folder of the archive's name under the destination
  virtual CheckBox& OpenFolderBox() = 0;   // open the destination after the run
  virtual CheckBox& FolderTreeBox() = 0;   // ... with the folder tree, only while OpenFolderBox is set
  virtual void Show() = 0;                 // centred, focus on the destination box
  virtual void Hide() = 0;
  virtual WindowHandle Handle() = 0;
};

class ErrorEvents {
 public:
  virtual ~ErrorEvents() = default;
  virtual void OnOk() = 0;
  virtual void OnClose() = 0;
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
  virtual void OnOk() = 0;
  virtual void OnHelp() = 0;
  virtual void OnClose() = 0;  // any close request
};

class VersionView {
 public:
  virtual ~VersionView() = default;
  virtual void SetAboutText(const std::wstring& text) = 0;
  virtual void Show() = 0;  // modeless, no owner, centred
  virtual WindowHandle Handle() = 0;
};

}  // namespace navul
