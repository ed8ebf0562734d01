// Encrypted ZIP archives made by the real tools (Info-ZIP's zip, 7-Zip), extracted through the
// adapters with a scripted password prompt, on one thread and with the ZIP workers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "adapter_test_support.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/rules/passwords.h"

namespace navul::test {
namespace {

// Extracts zip into dest (made here) as the program calls the ZIP library.
ArchiverResult ExtractInto(AdapterArchivers& archivers, const std::string& zip, const std::string& dest) {
  mkdir(dest.c_str(), 0755);
  const std::string command = CommandFor(zip, dest);
  return archivers.Call(CommandKind("unzip32", "UnZip", command), command, nullptr);
}

// The tests' own ZipCrypto writer, for passwords and methods the tools refuse.
std::string ZipCryptoWriter() {
  const char* source = std::getenv("NAVUL_SOURCE_DIR");
  return source != nullptr ? std::string(source) + "/tests/adapters/make_zipcrypto.py"
                           : std::string(NAVUL_ADAPTER_TESTS_DIR) + "/make_zipcrypto.py";
}

using Files = std::map<std::string, std::string>;

// What the prompt was asked, and the answers it gives in turn (nothing: キャンセル).
struct ScriptedPrompt {
  explicit ScriptedPrompt(std::vector<std::optional<std::string>> given) : answers(std::move(given)) {}
  std::vector<std::optional<std::string>> answers;
  std::vector<std::pair<std::string, bool>> asked;  // archive file name, wrongBefore
  std::size_t next = 0;

  PasswordPrompt Prompt() {
    return [this](WindowHandle, const std::string& archive, bool wrongBefore) -> std::optional<Secret> {
      asked.emplace_back(archive.substr(archive.find_last_of('/') + 1), wrongBefore);
      if (next >= answers.size() || !answers[next]) {
        ++next;
        return std::nullopt;
      }
      return Secret(*answers[next++]);
    };
  }
};

const Files kSource{{"a.txt", "alpha\n"}, {"sub", "<dir>"}, {"sub/b.txt", std::string(3000, 'b')}};

void MakeSource(const std::string& root) {
  mkdir(root.c_str(), 0755);
  mkdir((root + "/sub").c_str(), 0755);
  WriteFile(root + "/a.txt", "alpha\n");
  WriteFile(root + "/sub/b.txt", std::string(3000, 'b'));
}

// Mixed: some entries in the clear. OwnWriter: make_zipcrypto.py, for passwords the tools refuse.
enum class Maker { ZipCrypto, Aes128, Aes256, Mixed, OwnWriter };

// The archive of kSource by the real tool, with the password's bytes as given.
std::string MakeArchive(const ScratchFolder& scratch, const std::string& name, Maker maker,
                        const std::string& password) {
  const std::string src = scratch / "src";
  MakeSource(src);
  const std::string zip = scratch / name;
  int status = 0;
  switch (maker) {
    case Maker::ZipCrypto:
      status = RunProgram({"zip", "-q", "-r", "-P", password, zip, "a.txt", "sub"}, src);
      break;
    case Maker::Aes128:
    case Maker::Aes256:
      status = RunProgram({"7zz", "a", "-bd", "-bso0", "-tzip", maker == Maker::Aes128 ? "-mem=AES128" : "-mem=AES256",
                           "-p" + password, zip, "a.txt", "sub"},
                          src, "C.UTF-8");
      break;
    case Maker::Mixed:
      // a.txt in the clear, sub/ with its file encrypted.
      status = RunProgram({"zip", "-q", zip, "a.txt"}, src);
      if (status == 0) status = RunProgram({"zip", "-q", "-r", "-P", password, zip, "sub"}, src);
      break;
    case Maker::OwnWriter: {
      const std::string script = ZipCryptoWriter();
      status = RunProgram(
          {"python3", script, zip, Hex(password), Hex("a.txt") + "=a.txt", Hex("sub/b.txt") + "=sub/b.txt"}, src);
      break;
    }
  }
  if (status != 0) throw std::runtime_error("cannot make " + name);
  return zip;
}

struct Case {
  const char* name;
  Maker maker;
  std::string password;  // the archive's bytes
  std::vector<std::optional<std::string>> answers;
  bool extracted;                 // every file, else nothing at all and the encrypted code
  std::vector<bool> wrongBefore;  // the prompts, in turn
};

std::vector<Case> Cases() {
  const std::string japanese = Utf8(L"ひみつ");
  return {
      {"zipcrypto right", Maker::ZipCrypto, "pw1", {"pw1"}, true, {false}},
      {"aes128 right", Maker::Aes128, "pw2", {"pw2"}, true, {false}},
      {"aes256 right", Maker::Aes256, "pw3", {"pw3"}, true, {false}},
      {"mixed right", Maker::Mixed, "pw4", {"pw4"}, true, {false}},
      {"wrong then right", Maker::ZipCrypto, "pw5", {"nope", "pw5"}, true, {false, true}},
      {"aes wrong then right", Maker::Aes256, "pw6", {"nope", "pw6"}, true, {false, true}},
      {"empty then right", Maker::ZipCrypto, "pw7", {"", "pw7"}, true, {false, true}},
      {"three wrong", Maker::ZipCrypto, "pw8", {"wrong-1", "wrong-2", "wrong-3", "pw8"}, false, {false, true, true}},
      {"aes three wrong", Maker::Aes256, "pw9", {"wrong-1", "wrong-2", "wrong-3"}, false, {false, true, true}},
      {"empty password", Maker::OwnWriter, "", {""}, true, {false}},
      {"empty password after a wrong one", Maker::OwnWriter, "", {"wrong-1", ""}, true, {false, true}},
      {"empty is wrong", Maker::OwnWriter, "pwe", {"", "pwe"}, true, {false, true}},
      {"cancel", Maker::ZipCrypto, "pwa", {std::nullopt}, false, {false}},
      {"cancel after a wrong one", Maker::Aes128, "pwb", {"wrong-1", std::nullopt}, false, {false, true}},
      {"mixed cancelled", Maker::Mixed, "pwc", {std::nullopt}, false, {false}},
      // Typed on a Japanese desktop (UTF-8), the archive made on Japanese Windows (CP932 bytes).
      {"cp932 archive", Maker::ZipCrypto, Cp932(L"ひみつ"), {japanese}, true, {false}},
      {"utf-8 archive", Maker::ZipCrypto, japanese, {japanese}, true, {false}},
      // (7-Zip takes only ASCII passwords for a ZIP's AES.)
  };
}

class EncryptedZips : public ::testing::TestWithParam<unsigned> {};

TEST_P(EncryptedZips, AskAndExtractOrLeaveNothing) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string zip = MakeArchive(scratch, "secret.zip", c.maker, c.password);
    const std::string dest = scratch / "out/";
    ScriptedPrompt prompt{c.answers};
    AdapterArchivers archivers;
    archivers.SetWorkers(GetParam());
    archivers.SetPasswordPrompt(prompt.Prompt());
    const ArchiverResult r = ExtractInto(archivers, zip, dest);
    std::vector<bool> wrongBefore;
    for (const auto& [archive, wrong] : prompt.asked) {
      EXPECT_EQ(archive, "secret.zip");
      wrongBefore.push_back(wrong);
    }
    EXPECT_EQ(wrongBefore, c.wrongBefore);
    if (c.extracted) {
      EXPECT_EQ(r.code, adapter_code::kSuccess) << r.reason;
      EXPECT_EQ(Tree(dest), kSource);
    } else {
      EXPECT_EQ(r.code, adapter_code::kEncrypted) << r.reason;
      EXPECT_EQ(Tree(dest), Files{});
    }
    // No word of the result tells the password.
    for (const std::optional<std::string>& answer : c.answers) {
      if (answer && !answer->empty()) {
        EXPECT_EQ(r.reason.find(*answer), std::string::npos) << r.reason;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, EncryptedZips, ::testing::Values(0u, 4u));

// Archives of one mail share a password: the second is opened with the first one's without asking,
// one with another password still asks, and after the run ends the password is forgotten.
TEST(EncryptedZipRun, TheLastRightPasswordIsTriedFirstUntilTheRunEnds) {
  ScratchFolder scratch;
  const std::string first = MakeArchive(scratch, "first.zip", Maker::ZipCrypto, "shared");
  const std::string second = MakeArchive(scratch, "second.zip", Maker::Aes256, "shared");
  const std::string other = MakeArchive(scratch, "other.zip", Maker::ZipCrypto, "other");
  const std::string again = MakeArchive(scratch, "again.zip", Maker::ZipCrypto, "other");
  ScriptedPrompt prompt({"shared", "other", std::nullopt});
  AdapterArchivers archivers;
  archivers.SetPasswordPrompt(prompt.Prompt());
  const auto extract = [&](const std::string& zip, const std::string& into) {
    return ExtractInto(archivers, zip, scratch / into).code;
  };
  EXPECT_EQ(extract(first, "1/"), adapter_code::kSuccess);
  EXPECT_EQ(extract(second, "2/"), adapter_code::kSuccess);
  EXPECT_EQ(extract(other, "3/"), adapter_code::kSuccess);
  EXPECT_EQ(extract(again, "4/"), adapter_code::kSuccess);
  EXPECT_EQ(prompt.asked, (std::vector<std::pair<std::string, bool>>{{"first.zip", false}, {"other.zip", false}}));
  for (const char* into : {"1", "2", "3", "4"}) EXPECT_EQ(Tree(scratch / into), kSource) << into;
  archivers.RunEnded();
  EXPECT_EQ(extract(again, "5/"), adapter_code::kEncrypted);
  EXPECT_EQ(prompt.asked.size(), 3u);
  EXPECT_EQ(Tree(scratch / "5"), Files{});
}

// A password is tried by reading the entry whole, which tells no progress: a large entry says every
// 16 MiB that the try goes on, so that the program does not take its reading helper for silent.
TEST(EncryptedZipRun, ALongTryTellsThatItGoesOn) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  mkdir(src.c_str(), 0755);
  const std::string big(std::size_t{40} << 20, 'z');
  WriteFile(src + "/big.bin", big);
  const std::string zip = scratch / "big.zip";
  ASSERT_EQ(RunProgram({"zip", "-q", "-P", "right", zip, "big.bin"}, src), 0);

  ScriptedPrompt prompt({"right"});
  adapters::ArchivePasswords passwords(prompt.Prompt(), nullptr, zip, static_cast<const Secret*>(nullptr));
  int told = 0;
  passwords.WhileTrying([&told] { ++told; });
  const std::string dest = scratch / "in process/";
  mkdir(dest.c_str(), 0755);
  const adapters::Tally tally =
      adapters::ExtractWithLibarchive(zip, dest, adapters::Reader::Zip, {}, nullptr, 0, &passwords);
  EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << tally.firstProblem;
  EXPECT_EQ(told, 2);  // 40 MiB read once with the right password
  EXPECT_TRUE(ReadFile(dest + "big.bin") == big);

  // Through the reading helper, whose program takes each such report as one.
  ScriptedPrompt asked({"right"});
  AdapterArchivers archivers;
  archivers.SetPasswordPrompt(asked.Prompt());
  const ArchiverResult r = ExtractInto(archivers, zip, scratch / "helper/");
  EXPECT_EQ(r.code, adapter_code::kSuccess) << r.reason;
  EXPECT_TRUE(ReadFile(scratch / "helper/big.bin") == big);
}

// Without a prompt (the program that cannot ask) an encrypted archive fails as it always did.
TEST(EncryptedZipRun, WithoutAPromptNothingIsAsked) {
  ScratchFolder scratch;
  const std::string zip = MakeArchive(scratch, "secret.zip", Maker::Mixed, "pw");
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(zip, scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kEncrypted) << e.result.reason;
}

// An archive from Western Windows: its names and its password in CP1252. The typed text (UTF-8) has
// no CP932 form; the names' encoding, decided from the archive, opens it.
TEST(EncryptedZipRun, APasswordInTheNamesEncodingOpensTheArchive) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  mkdir(src.c_str(), 0755);
  WriteFile(src + "/data", "contenu\n");
  const std::string writer = ZipCryptoWriter();
  const std::string zip = scratch / "western.zip";
  std::vector<std::string> args{"python3", writer, zip, Hex(Encoded("CP1252", L"passé"))};
  for (const wchar_t* name : {L"Café crème.txt", L"Résumé été.txt", L"Hôtel à Noël.txt"}) {
    args.push_back(Hex(Encoded("CP1252", name)) + "=data");
  }
  ASSERT_EQ(RunProgram(args, src), 0);
  ScriptedPrompt prompt({Utf8(L"passé")});
  AdapterArchivers archivers;
  archivers.SetPasswordPrompt(prompt.Prompt());
  const std::string dest = scratch / "out/";
  const ArchiverResult r = ExtractInto(archivers, zip, dest);
  EXPECT_EQ(r.code, adapter_code::kSuccess) << r.reason;
  EXPECT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(Tree(dest), (Files{{Utf8(L"Café crème.txt"), "contenu\n"},
                               {Utf8(L"Résumé été.txt"), "contenu\n"},
                               {Utf8(L"Hôtel à Noël.txt"), "contenu\n"}}));
}

// ZipCrypto checks a password by one byte of its header: one wrong password in 256 passes that check
// and only the data's check sum tells. Such a password is wrong like any other: asked again.
TEST(EncryptedZipRun, AWrongPasswordThatPassesTheHeadersCheckIsStillWrong) {
  for (const unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(workers);
    ScratchFolder scratch;
    const std::string src = scratch / "src";
    mkdir(src.c_str(), 0755);
    WriteFile(src + "/a.txt", "alpha\n");
    const std::string writer = ZipCryptoWriter();
    const std::string zip = scratch / "decoy.zip";
    const std::string decoyFile = scratch / "decoy.txt";
    ASSERT_EQ(RunProgram({"python3", writer, "--decoy=" + decoyFile, zip, Hex("right"), Hex("a.txt") + "=a.txt"}, src),
              0);
    const std::string decoy = ReadFile(decoyFile);
    ASSERT_FALSE(decoy.empty());
    ScriptedPrompt prompt({decoy, "right"});
    AdapterArchivers archivers;
    archivers.SetWorkers(workers);
    archivers.SetPasswordPrompt(prompt.Prompt());
    const std::string dest = scratch / "out/";
    const ArchiverResult r = ExtractInto(archivers, zip, dest);
    EXPECT_EQ(r.code, adapter_code::kSuccess) << r.reason;
    EXPECT_EQ(prompt.asked, (std::vector<std::pair<std::string, bool>>{{"decoy.zip", false}, {"decoy.zip", true}}));
    EXPECT_EQ(Tree(dest), (Files{{"a.txt", "alpha\n"}}));
  }
}

// A method the reader lacks (implode) behind a right password is told as that, once asked.
TEST(EncryptedZipRun, AnUnreadableMethodKeepsItsOwnCode) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  mkdir(src.c_str(), 0755);
  WriteFile(src + "/a.txt", "alpha\n");
  const std::string writer = ZipCryptoWriter();
  const std::string zip = scratch / "imploded.zip";
  ASSERT_EQ(RunProgram({"python3", writer, "--method=6", zip, Hex("right"), Hex("a.txt") + "=a.txt"}, src), 0);
  ScriptedPrompt prompt({"right"});
  AdapterArchivers archivers;
  archivers.SetPasswordPrompt(prompt.Prompt());
  const std::string dest = scratch / "out/";
  const ArchiverResult r = ExtractInto(archivers, zip, dest);
  EXPECT_EQ(r.code, adapter_code::kUnsupportedMethod) << r.reason;
  EXPECT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(Tree(dest), Files{});
}

TEST(PasswordVariants, TypedTextThenCp932ThenTheNamesEncodingEachOnce) {
  const auto bytes = [](const std::vector<Secret>& list) {
    std::vector<std::string> out;
    for (const Secret& s : list) out.emplace_back(s.view());
    return out;
  };
  const std::string japanese = Utf8(L"ひみつ");
  EXPECT_EQ(bytes(adapters::PasswordVariants(Secret("abc"), "CP932")), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(bytes(adapters::PasswordVariants(Secret(japanese), "")),
            (std::vector<std::string>{japanese, Cp932(L"ひみつ")}));
  EXPECT_EQ(bytes(adapters::PasswordVariants(Secret(japanese), "CP932")),
            (std::vector<std::string>{japanese, Cp932(L"ひみつ")}));
  EXPECT_EQ(bytes(adapters::PasswordVariants(Secret(japanese), "EUC-JP")),
            (std::vector<std::string>{japanese, Cp932(L"ひみつ"), Encoded("EUC-JP", L"ひみつ")}));
  // A letter CP932 lacks: only the encodings that have it.
  const std::string latin = Utf8(L"passé");
  EXPECT_EQ(bytes(adapters::PasswordVariants(Secret(latin), "CP1252")),
            (std::vector<std::string>{latin, Encoded("CP1252", L"passé")}));
}

TEST(PasswordSecret, CopiesAndMovesKeepTheBytesAndWipeLeavesNone) {
  Secret a(std::string_view("p\0q", 3));
  Secret b = a;
  EXPECT_EQ(b.view(), std::string_view("p\0q", 3));
  Secret c = std::move(a);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(a.size(), 0u);
  b.Wipe();
  EXPECT_EQ(b.view(), "");
  EXPECT_STREQ(b.c_str(), "");
}

}  // namespace
}  // namespace navul::test
