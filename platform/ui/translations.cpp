#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <cstring>

namespace platform {

namespace {

// Texts of Qt's dialogs that its shipped Hungarian translation lacks (Qt 6.4): the print
// dialog's page list and duplex options, its properties' advanced page, and the file
// dialog's type of a folder. Asked before that translation, they answer only these.
class TMissingHungarian : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    struct TText {
      const char* context;
      const char* english;
      const char* hungarian;
    };
    static constexpr TText kTexts[] = {
        {"QPrintSettingsOutput", "Pages", "Oldalak"},
        {"QPrintSettingsOutput",
         "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a hyphen. "
         "E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
         "Oldalszámok vagy oldaltartományok vesszővel elválasztva; egy tartomány két, kötőjellel elválasztott szám. "
         "Például a 3,5-7,9 a 3., 5., 6., 7. és 9. oldalt nyomtatja."},
        {"QPrintSettingsOutput", "Double Sided Printing", "Kétoldalas nyomtatás"},
        {"QPrintSettingsOutput", "Off", "Egyoldalas"},
        {"QPrintSettingsOutput", "Long side binding", "Kötés a hosszabb él mentén"},
        {"QPrintSettingsOutput", "Short side binding", "Kötés a rövidebb él mentén"},
        {"QPrintPropertiesWidget", "Advanced", "Speciális"},
        {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
         "Egyes beállítások ellentmondanak egymásnak. Kérjük, javítsa őket."},
        {"QAbstractFileIconProvider", "Folder", "Mappa"},
        {"QAbstractFileIconProvider", "Drive", "Meghajtó"},
        {"QAbstractFileIconProvider", "Alias", "Hivatkozás"},
    };
    if (!context || !sourceText) return {};
    for (const TText& text : kTexts)
      if (std::strcmp(context, text.context) == 0 && std::strcmp(sourceText, text.english) == 0)
        return QString::fromUtf8(text.hungarian);
    return {};
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

bool InstallHungarian() {
  // Widgets take their locale from the default one (the calendar's names, for one); the
  // system locale, which the number and date formats start from, stays as it is.
  QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return false;
  // The translators go with their application; a later application gets its own.
  static QPointer<QTranslator> installed;
  static bool loaded = false;
  if (installed) return loaded;
  auto* translator = new QTranslator(application);
  loaded = translator->load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (loaded)
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
  // Installed last, asked first.
  auto* missing = new TMissingHungarian(application);
  QCoreApplication::installTranslator(missing);
  installed = missing;
  return loaded;
}

}  // namespace platform
