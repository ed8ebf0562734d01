#include "forms/main_form.h"

#include <algorithm>

#include "core/archive_command.h"
#include "core/destination.h"
#include "core/error_lines.h"
#include "core/history.h"
#include "core/opening_rule.h"
#include "core/texts.h"

namespace navul {

namespace {

class RunGuard {
 public:
  explicit RunGuard(bool& running) : running_(running) { running_ = true; }
  ~RunGuard() { running_ = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  bool& running_;
};

// Screening asks once per argument and per join; the platform may answer a whole folder's questions from one listing.
class LookupBatch {
 public:
  explicit LookupBatch(FileSystem& files) : files_(files) { files_.BeginLookups(); }
  ~LookupBatch() { files_.EndLookups(); }
  LookupBatch(const LookupBatch&) = delete;
  LookupBatch& operator=(const LookupBatch&) = delete;

 private:
  FileSystem& files_;
};

}  // namespace

void Main::Start() {
  view_ = platform_.desktop.CreateMainWindow(*this);
  OnLoad();
  if (!aboutShown_) view_->Show();
}

void Main::OnLoad() {
  ReadSettings(platform_.process.SettingsFolder(), history_, options_, platform_.process.Ansi(), platform_.files,
               style_);

  ComboBox& combo = view_->DestinationBox();
  for (const std::wstring& folder : history_) {
    if (!folder.empty()) combo.Append(folder);
  }
  const std::vector<std::wstring> items = combo.Items();
  if (!items.empty()) combo.SetText(items.front());

  // A value the box does not take (above 2) is refused and leaves the box cleared.
  view_->MakeFolderBox().SetValue(options_.makeFolder);
  view_->OpenFolderBox().SetValue(options_.openFolder);
  view_->FolderTreeBox().SetValue(options_.folderTree);

  const std::vector<std::wstring> arguments = platform_.process.Arguments();
  if (std::all_of(arguments.begin(), arguments.end(), [](const std::wstring& a) { return a.empty(); })) {
    aboutShown_ = true;
    version_.Show();
    view_->Hide();
    return;
  }

  std::vector<std::wstring> lines;
  {
    LookupBatch batch(platform_.files);
    ScreenArguments(
        arguments, table_, lines, [this](const std::wstring& path) { return platform_.files.Kind(path); }, style_);
  }
  for (const std::wstring& line : lines) errForm_.AppendLine(line);
}

void Main::OnOpenFolderBoxClicked() { view_->FolderTreeBox().SetEnabled(view_->OpenFolderBox().Value() == 1); }

void Main::OnOk() {
  if (running_) return;
  const std::wstring comboText = view_->DestinationBox().Text();
  if (comboText.empty()) return;
  RunGuard guard(running_);

  // The history keeps the folder that was extracted to.
  const std::wstring chosen = ChosenFolder(platform_.process.ExpandedFolder(comboText), style_);
  AddToHistoryBox(chosen);
  const bool ownFolder = IsOwnFolder(chosen, style_);
  OpeningRule opening;

  const std::size_t last = table_.LastIndex;
  for (std::size_t i = 0; i <= last && i < table_.Files.size(); ++i) {
    if (table_.Files[i].empty()) continue;
    // The options are read anew for every archive.
    const bool makeFolder = view_->MakeFolderBox().Value() == 1;
    const SlotFolder slot = ExtractFolder(chosen, makeFolder, table_.Files[i], table_.BaseNames[i], style_);
    // A folder no command can carry is not made; the archive's own line tells why.
    bool folderFailed = false, folderMade = false;
    if (slot.folderToMake && !HoldsUnusableCharacter(*slot.folderToMake)) {
      const MakeFolderResult made = platform_.files.MakeFolder(*slot.folderToMake);
      folderFailed = made == MakeFolderResult::Failed;
      folderMade = made == MakeFolderResult::Made;
    }
    if (folderFailed) AddError(ErrorLine(texts::kCannotMakeFolder, *slot.folderToMake));
    // Without its folder an archive of a known kind is not extracted, but its opening step follows.
    const bool knownKind =
        (folderFailed && FindArchiveKind(table_.Files[i]) != nullptr) || ExtractArchive(i, slot.extractFolder);
    // The folder this run made for an archive that left nothing in it goes again, and is not shown.
    const bool removed = folderMade && platform_.files.RemoveEmptyFolder(*slot.folderToMake);
    if (knownKind && view_->OpenFolderBox().Value() == 1) {
      const FolderOpening how =
          opening.Next(view_->FolderTreeBox().Value() == 1, ownFolder, view_->MakeFolderBox().Value() == 1);
      if (how != FolderOpening::None && !removed) {
        platform_.shell.OpenFolder(view_->Handle(), slot.extractFolder, how == FolderOpening::WithFolderTree);
      }
      platform_.desktop.ProcessPendingMessages();
    }
  }

  platform_.archivers.RunEnded();
  view_->Hide();
  SaveSettingsOrListFailure();
  if (table_.AnyError) {
    errForm_.Show();
    return;
  }
  platform_.desktop.ProcessPendingMessages();
  platform_.desktop.EndProgram();
}

bool Main::ExtractArchive(std::size_t i, const std::wstring& folder) {
  const std::wstring& path = table_.Files[i];
  const ArchiverCommand command = BuildArchiverCommand(path, folder);
  if (command.status == ArchiverCommand::Status::UnknownKind) {
    AddError(texts::kUnknownError);
    return false;
  }
  if (command.status == ArchiverCommand::Status::UnusableCharacter) {
    AddError(ErrorLine(texts::kUnusableCharacter, HoldsUnusableCharacter(path) ? path : folder));
    return true;
  }

  std::string bytes;
  if (!platform_.process.Ansi().Encode(command.text, bytes)) {
    // A mangled name would make the library extract some other file, or none. The line names the
    // archive, or the folder when only the folder is to blame.
    std::string archiveBytes;
    const bool archiveFits = platform_.process.Ansi().Encode(path, archiveBytes);
    AddError(ErrorLine(texts::kCannotConvert, archiveFits ? folder : path));
    return true;
  }

  const ArchiveKind& kind = *command.kind;
  const ArchiverResult result = platform_.archivers.Call(kind, bytes, view_->Handle());
  if (result.status != ArchiverResult::Status::Called) {
    AddError(CannotCallLibraryLine(kind.library, path));
    return true;
  }
  // One line per cause, the failure first.
  if (IsArchiverError(result.code)) AddError(ExtractionFailedLine(kind.library, result.code, path));
  if (result.refused > 0) AddError(CountLine(texts::kRefusedEntries, result.refused, path));
  if (result.keptBack > 0) AddError(CountLine(texts::kKeptBack, result.keptBack, path));
  return true;
}

void Main::AddError(const std::wstring& line) {
  table_.AnyError = true;
  errForm_.AppendLine(line);
}

bool Main::SaveSettings() {
  FillSettings(view_->DestinationBox().Items(),
               {.makeFolder = view_->MakeFolderBox().Value(),
                .openFolder = view_->OpenFolderBox().Value(),
                .folderTree = view_->FolderTreeBox().Value()},
               history_, options_);
  return WriteSettings(platform_.process.SettingsFolder(), history_, options_, platform_.process.Ansi(),
                       platform_.files, style_);
}

std::wstring Main::SaveFailedLine() {
  return ErrorLine(texts::kCannotSaveSettings, SettingsWritePath(platform_.process.SettingsFolder(), style_));
}

void Main::SaveSettingsOrListFailure() {
  if (!SaveSettings()) AddError(SaveFailedLine());
}

void Main::OnClose() {
  // The program ends right after, so a failed save is told here or never.
  if (!SaveSettings()) {
    platform_.desktop.ShowError(view_->Handle(), SaveFailedLine(), texts::kMainCaption);
  }
  platform_.desktop.EndProgram();
}

void Main::OnCancel() { platform_.desktop.EndProgram(); }

void Main::OnBrowse() {
  const std::wstring current = view_->DestinationBox().Text();
  std::wstring initial;
  if (!current.empty() && platform_.files.Kind(current) == PathKind::Folder) initial = current;
  const std::optional<std::wstring> picked =
      platform_.shell.BrowseForFolder(view_->Handle(), texts::kBrowseTitle, initial);
  if (!picked || picked->empty()) return;
  std::wstring folder = *picked;
  if (!style_.EndsInSeparator(folder)) folder += style_.separator;
  AddToHistoryBox(folder);
}

void Main::OnClearHistory() {
  if (platform_.desktop.AskOkCancel(view_->Handle(), texts::kClearHistoryQuestion, texts::kClearHistoryTitle)) {
    view_->DestinationBox().Clear();
  }
}

void Main::AddToHistoryBox(const std::wstring& folder) {
  ComboBox& combo = view_->DestinationBox();
  const HistoryUpdate update = navul::AddToHistory(combo.Items(), folder);
  combo.Clear();
  for (const std::wstring& item : update.list) combo.Append(item);
  combo.SetText(update.text);
}

}  // namespace navul
