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

// Folder browse dialog
inline constexpr const wchar_t* kBrowseTitle =
    L"希望のﾌｫﾙﾀﾞｰ名をｸﾘｯｸして、ﾌｫﾙﾀﾞｰｱｲｺﾝをｵｰﾌﾟﾝ状態にし、[OK]を押してください";

// Error list window and its lines
inline constexpr const wchar_t* kErrorCaption = L"NAVUL 書庫ファイル該当エラー";
inline constexpr const wchar_t* kNotAnArchive = L"書庫ファイルではない-";
inline constexpr const wchar_t* kFileNotFound = L"ファイルが見つからない-";
inline constexpr const wchar_t* kUnknownError = L"原因不明のエラー";
inline constexpr const wchar_t* kCannotCallLibrary = L"書庫ライブラリを呼び出せない";
inline constexpr const wchar_t* kExtractionFailed = L"解凍に失敗";
inline constexpr const wchar_t* kCannotMakeFolder = L"フォルダを作成できない";
inline constexpr const wchar_t* kCannotConvert = L"文字コードに変換できない";
inline constexpr const wchar_t* kCannotSaveSettings = L"設定ファイルを保存できない";
inline constexpr const wchar_t* kUnusableCharacter = L"使用できない文字を含む";
// "<this>(<count>)-<archive>": files that already existed and were left as they were.
inline constexpr const wchar_t* kKeptBack = L"既存のファイルを上書きしない";
// "<this>(<count>)-<archive>": entries not extracted as unsafe (a name or link leading outside, a device).
inline constexpr const wchar_t* kRefusedEntries = L"安全でない項目を解凍しない";
// The few words after the code in "解凍に失敗(<library> <code> <words>)", for the codes of the archiver
// libraries' shared convention.
struct CodeWords {
  unsigned long code;
  const wchar_t* words;
};
inline constexpr CodeWords kArchiverCodeWords[] = {
    {0x8005, L"ディスクの空きが足りない"},
    {0x8006, L"読み取り専用のファイルがある"},
    {0x8009, L"対応していない圧縮方式"},
    {0x800A, L"暗号化されている"},
    {0x800C, L"ファイルのCRCが合わない"},
    {0x800D, L"ファイルを開けない"},
    {0x8010, L"同じ名前のファイルがある"},
    {0x8012, L"フォルダを作成できない"},
    {0x8013, L"書き込めない"},
    {0x8014, L"圧縮データが壊れている"},
    {0x8016, L"ヘッダのCRCが合わない"},
    {0x8017, L"ヘッダが壊れている"},
    {0x8018, L"書庫を開けない"},
    {0x8019, L"書庫ではない"},
    {0x801A, L"読み込めない"},
    {0x801B, L"この形式の書庫ではない"},
    {0x801C, L"コマンドが正しくない"},
    {0x801D, L"メモリが足りない"},
    {0x801E, L"メモリが足りない"},
    {0x8020, L"キャンセルされた"},
    {0x8026, L"パスが長すぎる"},
    {0x8048, L"データが壊れている"},
    {0x80FE, L"分割書庫の最初の巻ではない"},
};

// Password window (Linux: an encrypted ZIP; on Windows the archiver library asks itself)
inline constexpr const wchar_t* kPasswordCaption = L"NAVUL パスワード入力";
inline constexpr const wchar_t* kWrongPassword = L"パスワードが違います";

// About window
inline constexpr const wchar_t* kAboutCaption = L"バージョン情報";
inline constexpr const wchar_t* kAboutLabel = L"瞬間解凍ツール";
inline constexpr const wchar_t* kVersionLabel = L"Version3.10";
inline constexpr const wchar_t* kAboutOk = L"ＯＫ";
inline constexpr const wchar_t* kHelp = L"HELP ";
inline constexpr const wchar_t* kHelpFile = L"navul.hlp";
// "<this>-<path>", in a message box: the shell could not open the help file or the guide HELP handed it.
inline constexpr const wchar_t* kCannotOpenHelp = L"ヘルプを開けない";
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
