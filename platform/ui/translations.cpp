#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace platform {

bool InstallHungarian() {
  // Widgets take their locale from the default one (the calendar's names, for one); the
  // system locale, which the number and date formats start from, stays as it is.
  QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return false;
  // The translator goes with its application; a later application gets its own.
  static QPointer<QTranslator> installed;
  if (installed) return true;
  auto* translator = new QTranslator(application);
  if (!translator->load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace platform
