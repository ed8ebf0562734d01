#pragma once
// Every text the user sees, once, exactly as the program shows it.

namespace navul::texts {

// Main window
inline constexpr const wchar_t* kMainCaption = L"解凍ツールNAVUL ";
inline constexpr const wchar_t* kMainLabel = L"解凍先フォルダの指定";
inline constexpr const wchar_t* kOk = L"OK";
inline constexpr const wchar_t* kCancel = L"キャンセル";
inline constexpr const wchar_t* kBrowse = L"参照";
inline constexpr const wchar_t* kClearHistory = L"履歴のクリア";
inline constexpr const wchar_t* kMakeFolderOption = L"書庫名と同じフォルダを作成する";
inline constexpr const wchar_t* kOpenFolderOption = L"解凍後、フォルダのオープン";
inline constexpr const wchar_t* kExplorerOption = L"エクスプローラーでオープン";

// History clear question (OK and Cancel with the question icon)
inline constexpr const wchar_t* kClearHistoryQuestion = L"解凍先フォルダの履歴のクリアをします";
inline constexpr const wchar_t* kClearHistoryTitle = L"履歴のクリア";
inline constexpr unsigned kClearHistoryStyle = 33;  // MB_OKCANCEL | MB_ICONQUESTION
inline constexpr int kAnswerOk = 1;

// Folder browse dialog
inline constexpr const wchar_t* kBrowseTitle =
    L"希望のﾌｫﾙﾀﾞｰ名をｸﾘｯｸして、ﾌｫﾙﾀﾞｰｱｲｺﾝをｵｰﾌﾟﾝ状態にし、[OK]を押してください";

// Error list window and its lines
inline constexpr const wchar_t* kErrorCaption = L"NAVUL 書庫ファイル該当エラー";
inline constexpr const wchar_t* kNotAnArchive = L"書庫ファイルではない-";
inline constexpr const wchar_t* kUnknownError = L"原因不明のエラー";
inline constexpr const wchar_t* kCannotCallLibrary = L"書庫ライブラリを呼び出せない";
inline constexpr const wchar_t* kExtractionFailed = L"解凍に失敗";
inline constexpr const wchar_t* kCannotMakeFolder = L"フォルダを作成できない";
inline constexpr const wchar_t* kCannotConvert = L"文字コードに変換できない";
inline constexpr const wchar_t* kCannotSaveSettings = L"設定ファイルを保存できない";
inline constexpr const wchar_t* kUnusableCharacter = L"使用できない文字を含む";
// "<this>(<count>)-<archive>": files that already existed and were left as they were.
inline constexpr const wchar_t* kKeptBack = L"既存のファイルを上書きしない";

// About window
inline constexpr const wchar_t* kAboutCaption = L"バージョン情報";
inline constexpr const wchar_t* kAboutLabel = L"瞬間解凍ツール";
inline constexpr const wchar_t* kVersionLabel = L"Version3.10";
inline constexpr const wchar_t* kAboutOk = L"ＯＫ";
inline constexpr const wchar_t* kHelp = L"HELP ";
inline constexpr const wchar_t* kHelpFile = L"navul.hlp";
inline constexpr const wchar_t* kAboutLine1 = L"ショートカットを作って､そこにファイルをドロップして下さい｡";
inline constexpr const wchar_t* kAboutLine2 = L"複数のファイルドロップも可能です。";
inline constexpr const wchar_t* kAboutKindsHeading = L"現在使用可能な拡張子は";
inline constexpr const wchar_t* kAboutCountBefore = L"以上 ";
inline constexpr const wchar_t* kAboutCountAfter = L"個が使用可能です。";
inline constexpr const wchar_t* kAboutCopyright = L"著作権";
inline constexpr const wchar_t* kAboutUrl = L"URL：";
inline constexpr const wchar_t* kAboutMail = L"mail：";

// Fonts named by the windows (Japanese character set 128)
inline constexpr const wchar_t* kGothicFont = L"ＭＳ Ｐゴシック";
inline constexpr const wchar_t* kMinchoFont = L"ＭＳ Ｐ明朝";

// Settings file
inline constexpr const wchar_t* kSettingsFileName = L"NAVUL.UAC";

}  // namespace navul::texts
