// Writes the delivered set. The sounds are RIFF/WAVE files, little-endian throughout:
//   0  "RIFF"   4  file size - 8      8  "WAVE"
//   12 "fmt "   16 16 (chunk size)    20 1 (PCM)   22 channels (1)   24 sample rate
//   28 byte rate (rate x 2)           32 block align (2)              34 bits (16)
//   36 "data"   40 data size          44 samples, signed 16-bit
#include "app/data/delivered_set.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/data/delivered_data.h"
#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "engine/dataset/table_dataset.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Sample rate of both delivered sounds. ToneWave writes it into the header at offset 24, and twice
// it at offset 28 as the byte rate, since each mono sample takes two bytes.
constexpr int kSampleRate = 22050;

// Appends the low `bytes` bytes of value, least significant first, and drops any higher bytes. For
// example, 22050 (0x5622) with bytes 2 gives 0x22 then 0x56.
void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends a chunk tag's characters without the terminating zero, so "RIFF" adds exactly four
// bytes.
void PutText(std::vector<uint8_t>& out, const char* text) {
  for (; *text; ++text) out.push_back(static_cast<uint8_t>(*text));
}

// Writes `bytes` to a new file; an existing file is left alone. Raises when the write fails.
bool WriteNewFile(const fs::path& path, const std::string& bytes, bool executable) {
  // An existing path is left untouched and gives false, which CreateDeliveredSet records as kept;
  // this is how a script or sound the user changed survives.
  if (fs::exists(path)) return false;
  {
    // Binary mode passes the WAV bytes and the script's newlines through unchanged.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the state check makes a failure in the final flush count too, so an
    // incomplete write raises instead of returning true.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Only the script asks for this; the execute bits are added to whatever the umask left, not set
  // outright.
  if (executable)
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
  return true;
}

// A single-quoted shell word: every ' becomes '\''.
std::string ShellQuoted(const std::string& text) {
  // For example, /a'b becomes '/a'\''b': the quote closes, an escaped quote follows, and a new
  // quote opens. The shell then reads the folder as one word with nothing expanded.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Appends rows of texts to a table made just now, through its own default fields.
void FillRows(const std::string& dir, const std::string& fileName,
              const std::vector<std::pair<std::string, std::string>>& rows) {
  // A fresh component with no declared fields, so the lookups below find the fields stored by
  // CreateTableFile moments before.
  dbf::TDbfTable table;
  table.SetFilePath(dir);
  table.SetTableName(fileName);
  table.Open();
  platform::TField* kod = table.FieldByName("KOD");
  platform::TField* nev = table.FieldByName("NEV");
  // Each pair is appended and posted on its own, in the order given, so the calendar keeps its day
  // order.
  for (const auto& [k, n] : rows) {
    table.Append();
    kod->SetAsString(k);
    nev->SetAsString(n);  // cut to the field at a character boundary
    table.Post();
  }
  table.Close();
}

// The tables folder as the script's cd takes it: a leading "-" must not read as an option.
std::string ScriptTableDir(const std::string& tableDir) {
  // An empty folder means the working directory. For example, "-t" becomes "./-t", while "/data"
  // and "../t" stay as they are; dir[0] is never read on an empty string.
  std::string dir = tableDir.empty() ? std::string(".") : tableDir;
  if (dir[0] != '/' && dir[0] != '.') dir = "./" + dir;
  return dir;
}

}  // namespace

// Kept verbatim so that ReplaceEarlierScript can recognise an unchanged copy. A single changed
// character here makes such copies count as edited, and they are kept.
std::string EarlierBackupScriptText(const std::string& tableDir) {
  // The script accepts exactly one non-empty argument with no "/" in it, so the archive always
  // lands directly in ./mentes; the name is only ever used inside double quotes.
  return "#!/bin/sh\n"
         "# Backup of the program's tables: sh ./mentes.sh NAME makes ./mentes/NAME.tar.gz.\n"
         "# NAME is only ever a file name here: it is never run, expanded or evaluated.\n"
         "set -eu\n"
         "if [ \"$#\" -ne 1 ] || [ -z \"$1\" ]; then\n"
         "  echo 'Használat: sh ./mentes.sh NÉV' >&2\n"
         "  exit 2\n"
         "fi\n"
         "name=$1\n"
         "case $name in\n"
         "  */*) echo 'A mentés neve nem tartalmazhat / jelet.' >&2; exit 2 ;;\n"
         "esac\n"
         "tables=" +
         ShellQuoted(ScriptTableDir(tableDir)) +
         "\n"
         "mkdir -p ./mentes\n"
         "archive=\"$(pwd)/mentes/$name.tar.gz\"\n"
         "cd \"$tables\"\n"
         "set --\n"
         "for f in *.dbf *.DBF *.dbt *.DBT *.mdx *.MDX; do\n"
         "  if [ -f \"$f\" ]; then set -- \"$@\" \"$f\"; fi\n"
         "done\n"
         "if [ \"$#\" -eq 0 ]; then\n"
         "  echo 'Nincs mentendő tábla.' >&2\n"
         "  exit 1\n"
         "fi\n"
         "tar -czf \"$archive\" -- \"$@\"\n";
}

namespace {

// The second version: the archive written by its name under a temporary name of the backup
// folder (which a co-worker could swap for a link after mktemp) and renamed into place by
// the script itself, whether or not the program still held the invoices.
std::string SecondBackupScriptText(const std::string& tableDir) {
  // Must stay byte-identical to the text the second version wrote, for the same recognition as the
  // first. The table folder is quoted into it as in the current script.
  const std::string dir = ScriptTableDir(tableDir);
  return "#!/bin/sh\n"
         "# Backup of the program's tables: sh ./mentes.sh NAME makes ./mentes/NAME.tar.gz.\n"
         "# NAME is only ever a file name here: it is never run, expanded or evaluated.\n"
         "set -eu\n"
         "# The system's programs only, whatever PATH the program was started with.\n"
         "PATH=/usr/bin:/bin\n"
         "export PATH\n"
         "if [ \"$#\" -ne 1 ] || [ -z \"$1\" ]; then\n"
         "  echo 'Használat: sh ./mentes.sh NÉV' >&2\n"
         "  exit 2\n"
         "fi\n"
         "name=$1\n"
         "case $name in\n"
         "  */*) echo 'A mentés neve nem tartalmazhat / jelet.' >&2; exit 2 ;;\n"
         "esac\n"
         "tables=" +
         ShellQuoted(dir) +
         "\n"
         "mkdir -p ./mentes\n"
         "archive=\"$(pwd)/mentes/$name.tar.gz\"\n"
         "# The archive is written under a new name of its own and renamed into place: whatever\n"
         "# lies at the archive's name (a link, too) is replaced, never written through.\n"
         "tmp=$(mktemp \"$(pwd)/mentes/.mentes.XXXXXX\")\n"
         "trap 'rm -f -- \"$tmp\"' EXIT\n"
         "trap 'exit 1' HUP INT TERM\n"
         "chmod \"$(printf '%o' $((0666 & ~0$(umask))))\" \"$tmp\"\n"
         "cd \"$tables\"\n"
         "set --\n"
         "for f in *.dbf *.DBF *.dbt *.DBT *.mdx *.MDX; do\n"
         "  if [ -f \"$f\" ]; then set -- \"$@\" \"$f\"; fi\n"
         "done\n"
         "if [ \"$#\" -eq 0 ]; then\n"
         "  echo 'Nincs mentendő tábla.' >&2\n"
         "  exit 1\n"
         "fi\n"
         "tar -czf \"$tmp\" -- \"$@\"\n"
         "mv -f -T -- \"$tmp\" \"$archive\"\n"
         "trap - EXIT\n";
}

}  // namespace

// ReplaceEarlierScript accepts a match with any entry. Every text is built from the same tableDir
// as the current script, so a script written for another folder matches none and is kept.
std::vector<std::string> EarlierBackupScriptTexts(const std::string& tableDir) {
  return {EarlierBackupScriptText(tableDir), SecondBackupScriptText(tableDir)};
}

namespace {

// Every byte is read unchanged. An unreadable file gives an empty string, which equals neither
// earlier text.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the current script over an earlier delivered one: a new file renamed into place.
bool ReplaceEarlierScript(const fs::path& path, const std::string& scriptDir) {
  // The error_code overloads make a vanished or unreadable path give false instead of raising.
  std::error_code ec;
  // A link, even one to an earlier script, and anything that is not a regular file are left alone
  // and reported as kept.
  if (fs::is_symlink(path, ec) || !fs::is_regular_file(path, ec)) return false;
  const std::vector<std::string> earlier = EarlierBackupScriptTexts(scriptDir);
  if (std::find(earlier.begin(), earlier.end(), ReadWholeFile(path)) == earlier.end()) return false;
  // The new text goes beside the script under a fixed name and is renamed over it, so the script's
  // path holds either the old text or the new one, never a partial write.
  const fs::path fresh = path.parent_path() / ".mentes.sh.uj";
  // Clears a leftover from an interrupted run, since WriteNewFile never writes over an existing
  // file.
  fs::remove(fresh, ec);
  WriteNewFile(fresh, BackupScriptText(scriptDir), true);
  fs::rename(fresh, path);
  return true;
}

}  // namespace

// A script left by this text is replaced later only if EarlierBackupScriptTexts returns this exact
// text.
std::string BackupScriptText(const std::string& tableDir) {
  const std::string dir = ScriptTableDir(tableDir);
  // A descriptor variable holding only digits sends tar to /dev/fd/N and ends the script, leaving
  // the naming to the program. An empty or unset variable takes the manual path, and any non-digit
  // exits with 2. The backup and table folders are resolved with pwd -P before the later cd, so
  // tar -C and the final mv use physical paths.
  return "#!/bin/sh\n"
         "# Backup of the program's tables: sh ./mentes.sh NAME makes ./mentes/NAME.tar.gz.\n"
         "# NAME is only ever a file name here: it is never run, expanded or evaluated.\n"
         "set -eu\n"
         "# The system's programs only, whatever PATH the program was started with; their\n"
         "# messages in English, as the program reads them (a full disk).\n"
         "PATH=/usr/bin:/bin\n"
         "export PATH\n"
         "LC_ALL=C\n"
         "export LC_ALL\n"
         "if [ \"$#\" -ne 1 ] || [ -z \"$1\" ]; then\n"
         "  echo 'Használat: sh ./mentes.sh NÉV' >&2\n"
         "  exit 2\n"
         "fi\n"
         "name=$1\n"
         "case $name in\n"
         "  */*) echo 'A mentés neve nem tartalmazhat / jelet.' >&2; exit 2 ;;\n"
         "esac\n"
         "tables=" +
         ShellQuoted(dir) +
         "\n"
         "# Started by the program, the archive goes into the open file it hands over (the\n"
         "# descriptor's number in KELVARAN_ARCHIVE_FD); the program names it when this ends.\n"
         "fd=${KELVARAN_ARCHIVE_FD:-}\n"
         "case $fd in\n"
         "  *[!0-9]*) echo 'KELVARAN_ARCHIVE_FD: nem szám.' >&2; exit 2 ;;\n"
         "esac\n"
         "mkdir -p ./mentes\n"
         "backups=$(cd ./mentes && pwd -P)\n"
         "cd \"$tables\"\n"
         "tables=$(pwd -P)\n"
         "set --\n"
         "for f in *.dbf *.DBF *.dbt *.DBT *.mdx *.MDX; do\n"
         "  if [ -f \"$f\" ]; then set -- \"$@\" \"$f\"; fi\n"
         "done\n"
         "if [ \"$#\" -eq 0 ]; then\n"
         "  echo 'Nincs mentendő tábla.' >&2\n"
         "  exit 1\n"
         "fi\n"
         "if [ -n \"$fd\" ]; then\n"
         "  tar -czf \"/dev/fd/$fd\" -- \"$@\"\n"
         "  exit 0\n"
         "fi\n"
         "# By hand: written in a folder of its own, entered once and checked to be it (whoever\n"
         "# renames or swaps the folder never redirects what is written in it), then renamed\n"
         "# into place: whatever lies at the archive's name (a link, too) is replaced, never\n"
         "# written through.\n"
         "work=$(mktemp -d \"$backups/.mentes.XXXXXX\")\n"
         "cd -P -- \"$work\"\n"
         "if [ ! -O . ] || [ \"$(pwd -P)\" != \"$work\" ]; then\n"
         "  echo 'A mentés munkamappáját valaki kicserélte; a mentés nem készült el.' >&2\n"
         "  exit 1\n"
         "fi\n"
         "# Only in the folder that is ours: what is removed on the way out is our own.\n"
         "trap 'rm -f ./archive; cd /; rmdir -- \"$work\" 2>/dev/null || true' EXIT\n"
         "trap 'exit 1' HUP INT TERM\n"
         "tar -czf ./archive -C \"$tables\" -- \"$@\"\n"
         "chmod \"$(printf '%o' $((0666 & ~0$(umask))))\" ./archive\n"
         "mv -f -T -- ./archive \"$backups/$name.tar.gz\"\n";
}

std::vector<uint8_t> ToneWave(double fromHz, double toHz, double seconds) {
  // Truncated: 0.25 s gives 5512 samples (5512.5 cut), and 0.35 s gives 7717.
  const int count = static_cast<int>(seconds * kSampleRate);
  // The fade is capped at a quarter of the tone. For 5512 samples it is min(1378, 441) = 441
  // samples, the full 20 ms. A tone under four samples still gets 1, so the division below never
  // divides by zero.
  const int fade = std::max(1, std::min(count / 4, kSampleRate / 50));  // 20 ms soft ends
  std::vector<uint8_t> out;
  PutText(out, "RIFF");
  // Counts everything after the first 8 bytes: the 36 header bytes after it plus the data. For
  // 5512 samples that is 36 + 11024 = 11060.
  PutLE(out, 36 + 2 * static_cast<uint32_t>(count), 4);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);
  PutLE(out, 1, 2);
  PutLE(out, kSampleRate, 4);
  PutLE(out, kSampleRate * 2, 4);
  PutLE(out, 2, 2);
  PutLE(out, 16, 2);
  PutText(out, "data");
  PutLE(out, 2 * static_cast<uint32_t>(count), 4);
  // The phase accumulates the instantaneous frequency, so the glide never jumps. The frequency
  // moves linearly from fromHz at the first sample to toHz at the last. At 660 Hz each step adds
  // about 0.188 rad.
  double phase = 0;
  for (int i = 0; i < count; ++i) {
    double t = count > 1 ? static_cast<double>(i) / (count - 1) : 0;
    phase += 2 * M_PI * (fromHz + (toHz - fromHz) * t) / kSampleRate;
    // Rises from 0 over the first fade samples and falls back to 0 at the last one, so both ends
    // are silent. With a fade of 441, sample 220 is scaled by about 0.5.
    double envelope = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
    // The peak is 0.4 of full scale, about 13107. Casting through int16_t to uint16_t keeps the
    // two's-complement bits that PutLE writes.
    auto sample = static_cast<int16_t>(std::lround(0.4 * 32767 * envelope * std::sin(phase)));
    PutLE(out, static_cast<uint16_t>(sample), 2);
  }
  return out;
}

DeliveredSetResult CreateDeliveredSet(const std::string& tableDir, const std::string& workDir) {
  DeliveredSetResult result;
  // Does nothing for a folder that already exists.
  fs::create_directories(tableDir);
  fs::create_directories(workDir);
  // The trailing slash is needed because the engine joins FilePath and TableName directly.
  const std::string dir = fs::absolute(tableDir).string() + "/";

  for (const TableLayout& layout : AllTableLayouts()) {
    fs::path file = fs::path(dir) / layout.fileName;
    // Only the .dbf name is checked. An existing table is neither inspected nor refilled, so an
    // edited calendar stays as it is.
    if (fs::exists(file)) {
      result.kept.push_back(file.string());
      continue;
    }
    // Raises if the file appeared since the check above. Rows are filled only into a table made
    // just now.
    CreateTableFile(layout, dir);
    result.created.push_back(file.string());
    if (layout.fileName == "naptar1.dbf") {
      std::vector<std::pair<std::string, std::string>> rows;
      for (const NameDayRow& r : DeliveredNameDays()) rows.emplace_back(r.kod, r.nev);
      FillRows(dir, layout.fileName, rows);
    } else if (layout.fileName == "varosok.dbf") {
      std::vector<std::pair<std::string, std::string>> rows;
      for (const TownRow& r : DeliveredTowns()) rows.emplace_back(r.kod, r.nev);
      FillRows(dir, layout.fileName, rows);
    }
  }

  // The script reaches the tables from the working directory; relative when it can be, so
  // that the two folders can move together.
  std::error_code ec;
  // For example, tables /srv/a/t with work folder /srv/a/w gives "../t". An error or an empty
  // result falls back to the absolute tables folder.
  fs::path relative = fs::relative(fs::absolute(tableDir), fs::absolute(workDir), ec);
  std::string scriptDir = ec || relative.empty() ? fs::absolute(tableDir).string() : relative.string();
  const fs::path work(workDir);
  auto note = [&result](const fs::path& path, bool made) {
    (made ? result.created : result.kept).push_back(path.string());
  };
  // `||` short-circuits: ReplaceEarlierScript runs only when a script already exists, and either
  // success is recorded as created.
  note(work / "mentes.sh", WriteNewFile(work / "mentes.sh", BackupScriptText(scriptDir), true) ||
                               ReplaceEarlierScript(work / "mentes.sh", scriptDir));
  // A rising start tone (660 to 990 Hz, 0.25 s) and a falling end tone (990 to 495 Hz, 0.35 s).
  // Both are built even when the files exist.
  auto start = ToneWave(660, 990, 0.25);
  auto end = ToneWave(990, 495, 0.35);
  note(work / "start.wav", WriteNewFile(work / "start.wav", std::string(start.begin(), start.end()), false));
  note(work / "vege.wav", WriteNewFile(work / "vege.wav", std::string(end.begin(), end.end()), false));
  return result;
}

}  // namespace app
