// Direct printing on the default printer. The real print needs a CUPS daemon with the cups-pdf
// printer: the test starts a private one (own configuration, spool and socket in a temporary
// directory, reached through CUPS_SERVER) and skips where that is not possible.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/report/fr_report.h"
#include "platform/report/page_renderer.h"
#include "platform/report/report_errors.h"
#include "platform/ui/user_texts.h"
#include "tests/platform/report/invoice_data.h"
#include "tests/support/message_check.h"

namespace platform {
namespace {

using namespace report_test;
namespace fs = std::filesystem;

// A CUPS daemon of our own, stopped (by its process id) when the object goes.
class PrivateCups {
 public:
  // Empty when it runs, else why it could not be started.
  std::string Start() {
    if (geteuid() != 0) return "the cups-pdf backend runs only for a daemon started as root";
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lpstat",
                             "/usr/lib/cups/backend/cups-pdf", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"})
      if (!fs::exists(tool))
        return std::string(tool) + " is not installed (packages cups, cups-client, printer-driver-cups-pdf)";
    const fs::path d = dir_.path();
    for (const char* sub : {"spool/tmp", "cache", "state", "log", "ppd"}) fs::create_directories(d / sub);
    fs::permissions(d, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    fs::permissions(d / "spool/tmp", fs::perms::all | fs::perms::sticky_bit);
    socket_ = (d / "cups.sock").string();
    std::ofstream(d / "cupsd.conf") << "Listen " << socket_ << "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                    << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                    << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n";
    std::ofstream(d / "cups-files.conf") << "ServerRoot " << d.string() << "\nRequestRoot " << (d / "spool").string()
                                         << "\nCacheDir " << (d / "cache").string() << "\nStateDir " << (d / "state").string()
                                         << "\nTempDir " << (d / "spool/tmp").string() << "\nErrorLog " << (d / "log/error_log").string()
                                         << "\nAccessLog " << (d / "log/access_log").string() << "\nPageLog "
                                         << (d / "log/page_log").string()
                                         << "\nUser lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n";
    daemon_.start("/usr/sbin/cupsd", {"-f", "-c", QString::fromStdString((d / "cupsd.conf").string()), "-s",
                                      QString::fromStdString((d / "cups-files.conf").string())});
    if (!daemon_.waitForStarted(5000)) return "cupsd did not start";
    for (int i = 0; i < 50 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!fs::exists(socket_)) return "cupsd did not open its socket: " + daemon_.readAllStandardError().toStdString();
    // Queue "kvpdf" as the default; the pdftocairo renderer keeps the texts searchable.
    if (!Admin({"-p", "kvpdf", "-E", "-v", "cups-pdf:/", "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd", "-o",
                "pdftops-renderer-default=pdftocairo"}) ||
        !Admin({"-d", "kvpdf"}))
      return "lpadmin could not set up the cups-pdf printer";
    return {};
  }
  const std::string& Socket() const { return socket_; }

  ~PrivateCups() {
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      if (!daemon_.waitForFinished(5000)) daemon_.kill();
      daemon_.waitForFinished(2000);
    }
  }

 private:
  bool Admin(const QStringList& args) {
    QProcess admin;
    admin.start("/usr/sbin/lpadmin", QStringList{"-h", QString::fromStdString(socket_)} + args);
    return admin.waitForFinished(15000) && admin.exitCode() == 0;
  }
  TempDir dir_;
  QProcess daemon_;
  std::string socket_;
};

// Where cups-pdf may put a job of this user: its Out directory (${HOME}/PDF by default) or
// the spool of anonymous jobs.
std::vector<fs::path> CupsPdfOutputDirs() {
  std::vector<fs::path> dirs;
  if (const passwd* pw = getpwuid(geteuid())) dirs.push_back(fs::path(pw->pw_dir) / "PDF");
  if (const char* home = std::getenv("HOME")) dirs.push_back(fs::path(home) / "PDF");
  dirs.push_back("/var/spool/cups-pdf/ANONYMOUS");
  if (const passwd* pw = getpwuid(geteuid())) dirs.push_back(fs::path("/var/spool/cups-pdf") / pw->pw_name);
  return dirs;
}

// The PDF cups-pdf made of the job titled `title`: its file name begins with the title (the
// job number follows). Empty while there is none.
fs::path PdfOfJob(const std::string& title) {
  std::error_code ec;
  for (const fs::path& dir : CupsPdfOutputDirs())
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".pdf" && it->path().filename().string().rfind(title, 0) == 0) return it->path();
  return {};
}

// What lpstat says of the queue's jobs that the daemon at `socket` has completed (one line
// a job), or of those it has not.
std::string Jobs(const std::string& socket, const char* which) {
  QProcess lpstat;
  lpstat.start("/usr/bin/lpstat", {"-h", QString::fromStdString(socket), "-W", which, "-o", "kvpdf"});
  if (!lpstat.waitForFinished(10000)) return "(lpstat did not answer)";
  return QString::fromLocal8Bit(lpstat.readAllStandardOutput()).trimmed().toStdString();
}

// The invoice template under a name of its own: the print job takes the template's name for
// its title, and cups-pdf the title for its file name.
std::string TemplateTitled(const std::string& title, const TempDir& dir) {
  std::ifstream in(TemplatePath("szamla.lrf"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string name = "<report name=\"Számla\"";
  const size_t at = text.find(name);
  if (at == std::string::npos) return {};
  text.replace(at, name.size(), "<report name=\"" + title + "\"");
  const std::string file = dir.File("szamla.lrf");
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// Points libcups at a server. libcups keeps the server it found first, so when the library is
// loaded already (an earlier test of this process printed) it is told to look again. The
// client settings are the test's own too (empty, beside the socket): a user's
// ~/.cups/lpoptions or the machine's /etc/cups/lpoptions naming another default printer, or
// a client.conf naming another server, must not decide where the test prints.
void UseCupsServer(const std::string& socket) {
  const fs::path own = fs::path(socket).parent_path() / "cups-client";
  std::error_code ignored;
  fs::create_directories(own / ".cups", ignored);
  setenv("HOME", own.c_str(), 1);
  setenv("CUPS_SERVERROOT", own.c_str(), 1);
  setenv("CUPS_SERVER", socket.c_str(), 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  if (void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
    if (auto setServer = reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer"))) setServer(nullptr);
    dlclose(cups);
  }
}

void PrepareInvoice(TfrReport& report, VectorDataset& headers, VectorDataset& lines, VectorDataset& system,
                    VectorDataset& params, const std::string& templateFile = TemplatePath("szamla.lrf").string()) {
  report.LoadFromFile(templateFile);
  for (TfrDataset* ds : std::initializer_list<TfrDataset*>{&headers, &lines, &system, &params}) report.AddDataSet(ds);
  InvoiceSummary summary(SampleLines(), false);
  summary.AddTo(report);
  report.PrepareReport();
}

TEST(DirectPrint, PageListsSelectPages) {
  using V = std::vector<int>;
  EXPECT_EQ(ParsePageList("", 3), (V{0, 1, 2}));
  EXPECT_EQ(ParsePageList(" 2 ", 3), (V{1}));
  EXPECT_EQ(ParsePageList("1,3", 3), (V{0, 2}));
  EXPECT_EQ(ParsePageList("2-3", 3), (V{1, 2}));
  EXPECT_EQ(ParsePageList("2-9", 3), (V{1, 2}));  // a range is cut at the last page
  for (const char* bad : {"0", "3-1", "x", "1-2-3", "4", "1,,2"}) EXPECT_THROW(ParsePageList(bad, 3), EReportError) << bad;
}

TEST(DirectPrint, WithoutADefaultPrinterRaisesAndPrintsNothing) {
  EnsureApplication();
  TempDir dir;
  UseCupsServer(dir.File("no-such-cups.sock"));
  VectorDataset headers("frDBDataSet1", {HeaderRow(SampleLines(), false)}), lines("frDBDataSet2", LineRows(SampleLines()));
  VectorDataset system("System", {SettingsRow()}), params("ptabla", {PrintParameterRow("Számla")});
  TfrReport report;
  PrepareInvoice(report, headers, lines, system, params);
  try {
    report.PrintPreparedReport("", 1);
    ADD_FAILURE() << "printed without a printer";
  } catch (const EReportError& e) {
    EXPECT_STREQ(e.what(), "No default printer is set up");
  }
  EXPECT_THROW(report.PrintPreparedReport("7", 1), EReportError);  // no such page
  EXPECT_THROW(report.PrintPreparedReport("1-x", 1), EReportError);
}

TEST(DirectPrint, PrintsTheInvoiceOnTheDefaultCupsPdfPrinter) {
  EnsureApplication();
  PrivateCups cups;
  const std::string why = cups.Start();
  if (!why.empty()) GTEST_SKIP() << "No CUPS daemon with a cups-pdf printer could be started here: " << why;
  UseCupsServer(cups.Socket());

  // A title of this job alone (the temporary folder's unique name in it): no PDF of an earlier
  // run, or of a run beside this one, passes for this job's.
  TempDir own;
  const std::string title = "kvprint-" + own.path().filename().string();
  const std::string templateFile = TemplateTitled(title, own);
  ASSERT_FALSE(templateFile.empty()) << "szamla.lrf has no <report name=\"Számla\"";
  VectorDataset headers("frDBDataSet1", {HeaderRow(SampleLines(), false)}), lines("frDBDataSet2", LineRows(SampleLines()));
  VectorDataset system("System", {SettingsRow()}), params("ptabla", {PrintParameterRow("Számla")});
  TfrReport report;
  PrepareInvoice(report, headers, lines, system, params, templateFile);
  ASSERT_EQ(report.Title(), title);
  report.PrintPreparedReport("", 1);

  // The daemon has completed the job (cups-pdf has written its file and ended) and the file
  // with the job's title is there.
  fs::path printed;
  const bool done = QTest::qWaitFor(
      [&] {
        printed = PdfOfJob(title);
        return !printed.empty() && !Jobs(cups.Socket(), "completed").empty() &&
               Jobs(cups.Socket(), "not-completed").empty();
      },
      60000);
  ASSERT_TRUE(done) << "cups-pdf made no PDF of the job within a minute; completed jobs: "
                    << Jobs(cups.Socket(), "completed") << "; others: " << Jobs(cups.Socket(), "not-completed")
                    << "; file: " << printed;
  KeepArtifact(printed.string());
  const std::string text = PdfText(printed.string());
  std::error_code ec;
  fs::remove(printed, ec);
  // The PostScript step of cups-pdf keeps Latin-1 letters searchable but not ő and ű; the
  // PDFs the engine writes itself keep every accent (see the template tests).
  for (const char* expected : {"Számla", "Sorszám: 2010-00042", "Eredeti példány.", "Gyalult lucfen",
                               "239 892,00 Ft", "Fizetési határid", "Kiss Ödön"})
    EXPECT_NE(text.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n" << text;

  // A queue that refuses jobs makes the print fail loudly (the caller then counts no copy).
  QProcess reject;
  reject.start("/usr/sbin/cupsreject", {"-h", QString::fromStdString(cups.Socket()), "kvpdf"});
  ASSERT_TRUE(reject.waitForFinished(10000) && reject.exitCode() == 0);
  try {
    report.PrintPreparedReport("", 1);
    ADD_FAILURE() << "a refused job passed for printed";
  } catch (const EReportError& e) {
    EXPECT_NE(std::string(e.what()).find("\"kvpdf\" did not take the job"), std::string::npos) << e.what();
    // The user reads what to do first, the printer's own words after it, quoted.
    const std::string shown = UserText(e);
    const std::string advice =
        "A(z) „kvpdf” nyomtató nem fogadta el a nyomtatást. Ellenőrizze a nyomtatót, és próbálja újra.\n"
        "A nyomtató válasza: „";
    EXPECT_EQ(shown.rfind(advice, 0), 0u) << shown;
    EXPECT_NE(shown.find("kvpdf", advice.size()), std::string::npos) << shown;
    EXPECT_TRUE(kv_test::EnglishWords(shown).empty()) << shown;
  }
}

}  // namespace
}  // namespace platform
