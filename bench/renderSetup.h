#pragma once

#include <QProcessEnvironment>
#include <QString>

// One way of drawing the window, the same for the client and its floor: the renderer (set
// through Qt's own variables, which the client leaves to Qt when they are set), the scale factor
// and the window's placement.
struct RenderSetup {
    bool software = true; // else the default graphics API (OpenGL through Mesa here)
    int scale = 1;
    bool maximised = false;

    // The client's own choice, the one its targets are judged on.
    bool isChosen() const { return software && scale == 1 && !maximised; }

    QString label() const {
        return QStringLiteral("%1, x%2, %3")
            .arg(software ? QStringLiteral("software") : QStringLiteral("default API"))
            .arg(scale)
            .arg(maximised ? QStringLiteral("maximised") : QStringLiteral("usual size"));
    }

    void applyTo(QProcessEnvironment &environment) const {
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
        if (software)
            environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        else
            environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        environment.insert(QStringLiteral("ORBISGATE_FIRST_FRAME_PROBE"),
                           maximised ? QStringLiteral("maximised") : QStringLiteral("1"));
    }
};
