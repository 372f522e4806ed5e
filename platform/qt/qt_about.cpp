#include "platform/qt/qt_about.hpp"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/qt/qt_menu.hpp"

namespace quorva::platform::qt_engine {
namespace {

constexpr int kLogoSize = 128;

QString qs(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

// Adding the label gives it its owner, so `layout` must already sit on a widget, as it does at
// each call. The text format stays on Qt's automatic detection, which can take text for markup, so
// callers set the format themselves.
QLabel* add_label(QVBoxLayout* layout, const QString& object_name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(object_name);
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  return label;
}

// The dialog's parts carry object names the probe reads back: "name",
// "version", "license", "logo" and "authors".
class AboutDialog final : public QDialog {
 public:
  AboutDialog(const AboutMetadata& about, QWidget* parent) : QDialog(parent) {
    setObjectName("quorvaAbout");
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    const QString name = about.name ? qs(about.name) : QGuiApplication::applicationDisplayName();
    setWindowTitle(QStringLiteral("About %1").arg(name));

    auto* layout = new QVBoxLayout(this);
    auto* pages = new QStackedWidget;
    auto* main_page = new QWidget;
    auto* main = new QVBoxLayout(main_page);
    main->setContentsMargins(0, 0, 0, 0);

    QPixmap logo;
    // A supplied icon whose sizes and pixels disagree leaves the dialog without a logo; the
    // application's icon stands in only when none was supplied.
    if (about.icon) {
      QImage image = qimage_from_rgba(*about.icon);
      if (!image.isNull())
        logo = QPixmap::fromImage(
            image.scaled(kLogoSize, kLogoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else if (!QApplication::windowIcon().isNull()) {
      logo = QApplication::windowIcon().pixmap(kLogoSize, kLogoSize);  // as the desktop shows the program
    }
    if (!logo.isNull()) {
      auto* label = new QLabel;
      label->setObjectName("logo");
      label->setPixmap(logo);
      label->setAlignment(Qt::AlignHCenter);
      main->addWidget(label);
    }

    QLabel* title = add_label(main, "name", name);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    title->setTextFormat(Qt::PlainText);
    if (about.version) add_label(main, "version", qs(about.version))->setTextFormat(Qt::PlainText);
    if (about.comments) add_label(main, "comments", qs(about.comments))->setTextFormat(Qt::PlainText);
    if (about.website) {
      const QString url = qs(about.website);
      const QString shown = about.website_label ? qs(about.website_label) : url;
      // This label is rich text, so both parts are escaped: a quote in the address would otherwise
      // end the href, and an angle bracket in the label would start a tag.
      QLabel* link = add_label(main, "website",
                               QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
      link->setTextFormat(Qt::RichText);
      // Replaces the select-only flags set by add_label, under which the link could not be
      // clicked.
      link->setTextInteractionFlags(Qt::TextBrowserInteraction);
      link->setOpenExternalLinks(true);
    }
    if (about.copyright) {
      QLabel* copyright = add_label(main, "copyright", qs(about.copyright));
      copyright->setTextFormat(Qt::PlainText);
      QFont small = copyright->font();
      small.setPointSizeF(small.pointSizeF() * 0.85);
      copyright->setFont(small);
    }
    main->addStretch();
    pages->addWidget(main_page);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Credits and License each turn to a page of their own and back, as toggles.
    auto add_page = [&](const QString& button_text, QWidget* page) {
      // The main page was added first and holds index 0. With authors and a license, Credits gets
      // 1 and License 2; with a license alone, License gets 1.
      const int index = pages->addWidget(page);
      QPushButton* button = buttons->addButton(button_text, QDialogButtonBox::HelpRole);
      button->setCheckable(true);
      connect(button, &QPushButton::toggled, this, [this, pages, button, index](bool on) {
        for (QPushButton* other : findChildren<QPushButton*>())
          if (other != button && other->isCheckable()) {
            // Without the blocker, unchecking the other button would run its own handler, which
            // would in turn uncheck the button just pressed while its page is shown.
            const QSignalBlocker quiet(other);
            other->setChecked(false);
          }
        pages->setCurrentIndex(on ? index : 0);
      });
    };
    if (!about.authors.empty()) {
      auto* credits = new QWidget;
      credits->setObjectName("authors");
      auto* list = new QVBoxLayout(credits);
      auto* heading = new QLabel(QStringLiteral("Created by"));
      heading->setAlignment(Qt::AlignHCenter);
      QFont bold = heading->font();
      bold.setBold(true);
      heading->setFont(bold);
      list->addWidget(heading);
      for (const auto& author : about.authors) add_label(list, "author", QString::fromStdString(author))
                                                   ->setTextFormat(Qt::PlainText);
      list->addStretch();
      add_page(QStringLiteral("C&redits"), credits);
    }
    if (about.license) {
      auto* license = new QPlainTextEdit(qs(about.license));
      license->setObjectName("license");
      license->setReadOnly(true);
      add_page(QStringLiteral("&License"), license);
    }
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(pages);
    layout->addWidget(buttons);
    setMinimumWidth(360);
  }

  DrawnAboutDialog drawn() const {
    DrawnAboutDialog d;
    // The search covers the pages not currently turned to as well; a part that was never built
    // reads as an empty string.
    auto text_of = [this](const char* name) {
      auto* label = findChild<QLabel*>(name);
      return label ? label->text().toStdString() : std::string();
    };
    d.name = text_of("name");
    d.version = text_of("version");
    if (auto* license = findChild<QPlainTextEdit*>("license")) d.license = license->toPlainText().toStdString();
    d.title = windowTitle().toStdString();
    auto* logo = findChild<QLabel*>("logo");
    d.logo = logo && !logo->pixmap().isNull();
    d.authors = findChild<QWidget*>("authors") != nullptr;
    return d;
  }
};

// The About dialog that is open, if any: choosing About again brings it forward.
QPointer<AboutDialog> open_about;

}  // namespace

QImage qimage_from_rgba(const SharedImage& image) {
  const auto width = static_cast<qsizetype>(image.width), height = static_cast<qsizetype>(image.height);
  if (width <= 0 || height <= 0 || static_cast<qsizetype>(image.rgba.size()) != width * height * 4) return {};
  return QImage(image.rgba.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4),
                QImage::Format_RGBA8888)
      .copy();
}

QImage qimage_from_rgba(const Image& image) {
  return qimage_from_rgba(SharedImage::lasting(image.width, image.height, image.rgba));
}

// While a dialog is visible, `about` and `parent` are ignored and it keeps its first content. The
// visibility test matters because a closed dialog can exist a little longer, until Qt carries out
// its deletion.
void show_about_dialog(const AboutMetadata& about, QWidget* parent) {
  // The guarded pointer read once: each read of it may be null for all the
  // compiler knows.
  if (AboutDialog* shown = open_about.data(); shown && shown->isVisible()) {
    shown->raise();
    shown->activateWindow();
    return;
  }
  open_about = new AboutDialog(about, parent);
  open_about->show();
}

std::vector<DrawnAboutDialog> open_about_dialogs() {
  std::vector<DrawnAboutDialog> dialogs;
  // The class declares no Q_OBJECT, so it is recognised by C++ type information rather than by
  // qobject_cast.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = dynamic_cast<AboutDialog*>(w); dialog && dialog->isVisible()) dialogs.push_back(dialog->drawn());
  return dialogs;
}

}  // namespace quorva::platform::qt_engine
