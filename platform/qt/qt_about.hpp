#pragma once
// The About dialog of the Qt engine: one at a time, modeless, transient for the
// window it was asked from.
#include <QImage>
#include <QWidget>

#include "platform/image.hpp"
#include "platform/menu.hpp"

namespace quorva::platform::qt_engine {

// Shows the dialog for `about`, transient for `parent` (may be null); when one
// is open already, brings that one forward instead.
void show_about_dialog(const AboutMetadata& about, QWidget* parent);

// A deep copy of RGBA pixels as a QImage; a null image when the sizes and the
// pixels disagree or are empty.
QImage qimage_from_rgba(const Image& image);
QImage qimage_from_rgba(const SharedImage& image);

}  // namespace quorva::platform::qt_engine
