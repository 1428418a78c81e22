#pragma once

#include <QString>
#include <QStringList>

namespace tbfonts {

// The program's windows name the families of the maker's own desktop:
// "Segoe UI" for Latin texts and "Microsoft YaHei" for Chinese ones, and
// place many texts at fixed geometries measured in them. Where a family is
// not installed, the font matcher draws its default sans instead, which is
// much wider, and the texts are cut. The stand-ins are installed families of
// close metrics: Liberation Sans (fonts-liberation2) for Latin letters, Noto
// Sans CJK SC (fonts-noto-cjk) for Chinese characters. A family that is
// installed is drawn as itself.
class FontStandIns
{
public:
    // The families drawn in place of `family`, in order: the one for Latin
    // letters, then the one for Chinese characters. Empty for a family that
    // has no stand-in. Any thread.
    static QStringList standInsFor(const QString& family);

    // Makes Qt's font matching draw the stand-ins for the families above,
    // for widgets and QML alike. Call on the GUI thread once the
    // QGuiApplication exists and before the first window is made; calling
    // again adds nothing. A stand-in that is not installed is logged.
    static void install();
};

} // namespace tbfonts
