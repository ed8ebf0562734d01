#pragma once
// The main window: destination, options, and the extraction run behind OK.

#include <memory>
#include <string>
#include <vector>

#include "core/run_table.h"
#include "core/settings.h"
#include "forms/err_form.h"
#include "forms/version.h"
#include "platform/platform.h"

namespace navul {

class Main : public MainEvents {
 public:
  Main(Platform& platform, ErrForm& errForm, Version& version, PathStyle style = kNativePaths)
      : platform_(platform), errForm_(errForm), version_(version), style_(style) {}

  // Creates the window hidden, runs OnLoad, then shows the window unless the about window took over.
  void Start();
  void OnLoad();

  void OnOk() override;
  void OnCancel() override;
  void OnBrowse() override;
  void OnClearHistory() override;
  void OnOpenFolderBoxClicked() override;
  void OnClose() override;

  // At the end of a run: a failed save becomes a line of the error list.
  void SaveSettingsOrListFailure();
  // The history rule applied to the destination box: its list and its text.
  void AddToHistoryBox(const std::wstring& folder);

  MainView& View() { return *view_; }
  const RunTable& Table() const { return table_; }
  bool AboutShown() const { return aboutShown_; }

 private:
  // Extracts slot i into folder; false when the slot had no known kind.
  bool ExtractArchive(std::size_t i, const std::wstring& folder);
  void AddError(const std::wstring& line);
  bool SaveSettings();
  std::wstring SaveFailedLine();

  Platform& platform_;
  ErrForm& errForm_;
  Version& version_;
  PathStyle style_;
  std::unique_ptr<MainView> view_;
  RunTable table_;
  History history_{};
  Options options_{};
  bool aboutShown_ = false;
  bool running_ = false;  // OK does nothing while a run is in progress
};

}  // namespace navul
