// The program's pictures, drawn rather than stored: the main icon (a terminal
// screen with a prompt above a serial connector) and the About button's 16 x 16
// image (an "i" in a circle). The build writes the main icon as PNG files for the
// desktop (velmora-icon); the window takes it from here at run time.
#pragma once

#include <QIcon>
#include <QImage>

namespace velmora {

// The main icon, size x size pixels, transparent around the shapes.
QImage DrawProgramIcon(int size);
// The main icon at the sizes desktops ask for.
QIcon ProgramIcon();
// The About button's image, 16 x 16: the only image of the form's image list.
QImage DrawAboutImage();

}  // namespace velmora
