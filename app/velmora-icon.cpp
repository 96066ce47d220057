// velmora-icon: writes the main icon as PNG files for the desktop.
//
//   velmora-icon FOLDER SIZE...
//
// Writes FOLDER/SIZExSIZE/velmora.png for each size (run by the build).
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "app/AppIcon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: velmora-icon FOLDER SIZE...\n", stderr);
        return 2;
    }
    // Drawing needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "velmora-icon: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2").arg(folder).arg(size);
        const QString file = dir + QStringLiteral("/velmora.png");
        if (!QDir().mkpath(dir) || !velmora::DrawProgramIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "velmora-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
