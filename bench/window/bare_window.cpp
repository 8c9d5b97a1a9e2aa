// The baseline of the start-up benchmark: a bare Qt Quick window of velto_vpn's size with one
// plain rectangle in it; it prints the moment of its first frame and exits.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.resize(430, 800);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    auto *component = new QQmlComponent(view.engine(), &view);
    component->setData("import QtQuick\nRectangle { color: \"#07030E\" }", QUrl());
    view.setContent(QUrl(), component, component->create());
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app,
        [] {
            std::printf("first-frame %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            QCoreApplication::quit();
        },
        Qt::SingleShotConnection);
    view.show();
    return app.exec();
}
