// Renders the client's image sources (SVG files beside this one) into the PNG files the client
// loads: each at its size on screen and at twice that size for HiDPI screens ("@2x").
//   orbisgate-render-images <folder of the SVG sources> <client/assets folder>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QSvgRenderer>

#include <cstdio>

namespace {

struct Picture {
    const char *source; // SVG file in the sources folder
    const char *target; // PNG path below the assets folder, without ".png"
    QSize size;         // size on screen, in device-independent pixels
};

const Picture kPictures[] = {
    {"newLogo.svg", "images/newLogo", {150, 30}},
    {"connect_bg.svg", "images/connect_bg", {960, 400}},
    {"connect_head.svg", "images/connect_head", {90, 90}},
    {"connect_pop.svg", "images/connect_pop", {90, 90}},
    {"connect_disconnect.svg", "images/connect_disconnect", {100, 100}},
    {"connect_connecting.svg", "images/connect_connecting", {100, 100}},
    {"connect_connected.svg", "images/connect_connected", {100, 100}},
    {"connect_up.svg", "images/connect_up", {10, 12}},
    {"connect_down.svg", "images/connect_down", {10, 12}},
    {"close.svg", "images/close", {36, 36}},
    {"login_eye_open.svg", "images/login_eye_open", {18, 18}},
    {"login_eye_closed.svg", "images/login_eye_closed", {18, 18}},
    {"app_icon.svg", "icon/app_icon_32", {32, 32}},
};

bool render(QSvgRenderer &svg, const QSize &size, const QString &path) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "render-images: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    // Text in the sources is shaped with the system's fonts; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: orbisgate-render-images SOURCES_DIR ASSETS_DIR\n");
        return 2;
    }
    const QDir sources(QString::fromLocal8Bit(argv[1]));
    const QDir assets(QString::fromLocal8Bit(argv[2]));
    bool ok = true;
    for (const Picture &picture : kPictures) {
        QSvgRenderer svg(sources.filePath(QLatin1String(picture.source)));
        if (!svg.isValid()) {
            std::fprintf(stderr, "render-images: %s is not a valid SVG file\n", picture.source);
            ok = false;
            continue;
        }
        const QString base = assets.filePath(QLatin1String(picture.target));
        assets.mkpath(QFileInfo(base).path());
        ok = render(svg, picture.size, base + QStringLiteral(".png")) && ok;
        ok = render(svg, picture.size * 2, base + QStringLiteral("@2x.png")) && ok;
    }
    return ok ? 0 : 1;
}
